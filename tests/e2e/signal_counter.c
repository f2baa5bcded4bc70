/*
 * A program that counts the SIGINTs it gets: prints "ready" once it counts
 * them and "interrupt" for each, and exits with the count when SIGTERM
 * comes.
 *
 * Usage: signal_counter
 */
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

static volatile sig_atomic_t interrupts = 0;

static void onInterrupt(int signalNumber) {
  static const char kSeen[] = "interrupt\n";
  (void)signalNumber;
  ++interrupts;
  (void)!write(STDOUT_FILENO, kSeen, sizeof kSeen - 1);
}

static void onTerminate(int signalNumber) {
  (void)signalNumber;
  _exit(interrupts);
}

int main(void) {
  struct sigaction action;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  action.sa_handler = onInterrupt;
  sigaction(SIGINT, &action, NULL);
  action.sa_handler = onTerminate;
  sigaction(SIGTERM, &action, NULL);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    pause();
  }
}

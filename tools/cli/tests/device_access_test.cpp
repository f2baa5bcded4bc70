// Why the instrument was not found, from a fake sysfs tree: a device with
// its IDs whose node this user cannot open.
#include "tools/cli/session/device_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zel::tools {
namespace {

// Builds a small imitation of the sysfs USB tree in a temporary directory and checks what is
// reported from it: the node of a device that cannot be opened, and the sorted list of one
// vendor's devices. The fixture's helpers write the entries, then the test hands the tree's root
// to the code under test with a plain function that answers whether a node opens. That function
// only compares path strings, so the expected nodes need not exist on the machine. The tests of
// the printed lines and of the advice need no tree and stand outside the fixture.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory carries the running test's name, so tests of this fixture run side by side in
    // separate processes do not write into each other's tree.
    root_ = std::filesystem::temp_directory_path() /
            ("zel-sysfs-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was cut short never reached TearDown; its leftover entries would otherwise count
    // as attached devices here.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "bus/usb/devices");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Writes the IDs as the text given, hexadecimal without 0x, and the bus and address in decimal,
  // each with a newline after it. Empty ID strings leave files that hold only the newline, which
  // stands for an entry without usable IDs.
  void device(const std::string& name, const std::string& vendor, const std::string& product, int bus, int address) {
    const std::filesystem::path dir = root_ / "bus/usb/devices" / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "idVendor") << vendor << "\n";
    std::ofstream(dir / "idProduct") << product << "\n";
    std::ofstream(dir / "busnum") << bus << "\n";
    std::ofstream(dir / "devnum") << address << "\n";
  }

  // A device whose sysfs entry has only the descriptors, no idVendor or
  // idProduct.
  void describedDevice(const std::string& name, uint16_t vendor, uint16_t product, int bus, int address) {
    const std::filesystem::path dir = root_ / "bus/usb/devices" / name;
    std::filesystem::create_directories(dir);
    // Each ID is stored low byte first, the vendor at offsets 8 and 9 and the product at 10 and
    // 11: vendor 0x1234 becomes 0x34, 0x12. Read in the wrong order it would come out as 0x3412
    // and match nothing.
    const unsigned char descriptor[18] = {18,
                                          1,
                                          0x00,
                                          0x02,
                                          0,
                                          0,
                                          0,
                                          64,
                                          static_cast<unsigned char>(vendor & 0xFF),
                                          static_cast<unsigned char>(vendor >> 8),
                                          static_cast<unsigned char>(product & 0xFF),
                                          static_cast<unsigned char>(product >> 8),
                                          0,
                                          1,
                                          1,
                                          2,
                                          3,
                                          1};
    // Binary mode keeps the bytes as they are; a text stream on Windows would put a CR before any
    // byte equal to a newline.
    std::ofstream(dir / "descriptors", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptor), sizeof descriptor);
    std::ofstream(dir / "busnum") << bus << "\n";
    std::ofstream(dir / "devnum") << address << "\n";
  }

  // Fixes the root to this test's tree and the device directory to /dev, so that the tests vary
  // only the IDs and the answer about opening.
  std::optional<std::string> find(uint16_t vendor, uint16_t product, bool (*canOpen)(const std::string&)) {
    return unopenableDevice(root_.string(), "/dev", vendor, product, canOpen);
  }

  std::filesystem::path root_;
};

// Refuses exactly one path, bus 3 and address 17 padded to three digits. A node spelled otherwise,
// such as 3/17, would count as one that opens and the tests expecting a refusal would fail.
bool refusesOne(const std::string& path) { return path != "/dev/bus/usb/003/017"; }
bool opensAll(const std::string&) { return true; }

// The entry on bus 1 has other IDs and must be passed over. The IDs are asked for as numbers while
// the files hold text, so "ffff" has to be read as hexadecimal to equal 0xFFFF.
TEST_F(FakeSysfs, NamesTheNodeOfTheDeviceThatCannotBeOpened) {
  device("1-1", "1d6b", "0002", 1, 1);
  device("3-2", "ffff", "0001", 3, 17);
  device("3-2:1.0", "", "", 3, 17);  // an interface: no IDs of its own
  EXPECT_EQ(find(0xFFFF, 0x0001, refusesOne), std::optional<std::string>("/dev/bus/usb/003/017"));
}

// Each case differs in one respect from the search that does find a node: the node opens, or one
// of the two IDs is another.
TEST_F(FakeSysfs, NothingWhenTheDeviceOpensIsAbsentOrHasOtherIds) {
  device("3-2", "ffff", "0001", 3, 17);
  struct Case {
    const char* name;
    uint16_t vendor;
    uint16_t product;
    bool (*canOpen)(const std::string&);
  };
  const Case cases[] = {
      {"it opens", 0xFFFF, 0x0001, opensAll},
      {"another product ID", 0xFFFF, 0x0002, refusesOne},
      {"another vendor ID", 0x1234, 0x0001, refusesOne},
  };
  for (const Case& c : cases) EXPECT_FALSE(find(c.vendor, c.product, c.canOpen)) << c.name;
}

// The second search changes only the product ID and must come back empty, so the product has to be
// read from the descriptor as well as the vendor.
TEST_F(FakeSysfs, TheIdsMayComeFromTheDeviceDescriptor) {
  describedDevice("1-1", 0x1234, 0x0001, 1, 2);
  describedDevice("3-2", 0xFFFF, 0x0001, 3, 17);
  EXPECT_EQ(find(0xFFFF, 0x0001, refusesOne), std::optional<std::string>("/dev/bus/usb/003/017"));
  EXPECT_FALSE(find(0xFFFF, 0x0002, refusesOne));
}

// A root that does not exist gives an empty result and not an exception, which would fail the
// test.
TEST_F(FakeSysfs, NoSysfsAtAllIsNoReason) {
  EXPECT_FALSE(unopenableDevice((root_ / "missing").string(), "/dev", 0xFFFF, 1, refusesOne));
}

// Opens every node but 003/018.
bool refusesTheSecond(const std::string& path) { return path != "/dev/bus/usb/003/018"; }

// The entries are made out of order, and by name "10-1" would come before "3-2". The expected
// order is by number, bus first and then address, so sorting the directory names as text would
// fail.
TEST_F(FakeSysfs, ListsEveryDeviceOfTheVendorInBusAndAddressOrder) {
  device("1-1", "1d6b", "0002", 1, 1);   // a root hub: another vendor
  device("3-4", "ffff", "0002", 3, 18);  // after 3-2 by address
  device("3-2", "ffff", "0001", 3, 17);
  device("3-2:1.0", "", "", 3, 17);       // an interface: no IDs of its own
  device("10-1", "ffff", "0042", 10, 2);  // bus 10 after bus 3
  describedDevice("4-1", 0xFFFF, 0x0007, 4, 9);
  const std::vector<AttachedDevice> found = attachedDevices(root_.string(), "/dev", 0xFFFF, refusesTheSecond);
  struct Expected {
    unsigned bus;
    unsigned address;
    uint16_t productId;
    const char* node;
    bool opens;
  };
  const Expected expected[] = {
      {3, 17, 0x0001, "/dev/bus/usb/003/017", true},
      {3, 18, 0x0002, "/dev/bus/usb/003/018", false},
      {4, 9, 0x0007, "/dev/bus/usb/004/009", true},
      {10, 2, 0x0042, "/dev/bus/usb/010/002", true},
  };
  // Stops the test when the sizes differ, because the loop below indexes both lists by the size of
  // one.
  ASSERT_EQ(found.size(), std::size(expected));
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].bus, expected[i].bus) << i;
    EXPECT_EQ(found[i].address, expected[i].address) << i;
    EXPECT_EQ(found[i].productId, expected[i].productId) << i;
    EXPECT_EQ(found[i].node, expected[i].node) << i;
    EXPECT_EQ(found[i].opens, expected[i].opens) << i;
  }
  // A vendor with no entry and a missing tree both give an empty list; neither is an error.
  EXPECT_TRUE(attachedDevices(root_.string(), "/dev", 0x1234, opensAll).empty());
  EXPECT_TRUE(attachedDevices((root_ / "missing").string(), "/dev", 0xFFFF, opensAll).empty());
}

// Not found: the IDs looked for, and a device of the product ID under
// another vendor ID (a libzel built for another vendor looks past it).
TEST_F(FakeSysfs, NotFoundSaysTheIdsLookedForAndADeviceOfAnotherVendor) {
  device("3-2", "1234", "0001", 3, 17);
  device("1-1", "abcd", "0002", 1, 4);
  device("2-4", "1d6b", "0001", 2, 9);
  const std::string advice = notFoundAdvice(root_.string(), 0xFFFF, 0x0001);
  EXPECT_NE(advice.find("looked for vendor ID 0xFFFF and product ID 0x0001"), std::string::npos) << advice;
  EXPECT_NE(advice.find("a device of vendor ID 0x1234 with that product ID is attached (bus 003 address 017)"),
            std::string::npos)
      << advice;
  EXPECT_NE(advice.find("built for vendor ID 0xFFFF"), std::string::npos) << advice;
  EXPECT_NE(advice.find("0x1D6B"), std::string::npos) << advice;
  EXPECT_EQ(advice.find("0xABCD"), std::string::npos) << advice;  // another product ID
  // The instrument's own vendor is not "another".
  const std::string own = notFoundAdvice(root_.string(), 0x1234, 0x0001);
  EXPECT_EQ(own.find("0x1234 with that product ID"), std::string::npos) << own;
  EXPECT_EQ(notFoundAdvice((root_ / "none").string(), 0xFFFF, 1),
            "zel-read: looked for vendor ID 0xFFFF and product ID 0x0001\n");
}

// A device of another vendor is named only where sysfs gives a bus and an
// address that a device node can have; the advice's lines stay whole.
TEST_F(FakeSysfs, NotFoundNamesNoDeviceOfAnotherVendorAtABusOrAddressOutOfRange) {
  device("3-2", "1234", "0001", 1000, 17);
  device("3-3", "1234", "0001", 3, 123456789);
  device("3-4", "1234", "0001", 999, 999);
  const std::string advice = notFoundAdvice(root_.string(), 0xFFFF, 0x0001);
  EXPECT_EQ(advice.find("bus 1000"), std::string::npos) << advice;
  EXPECT_EQ(advice.find("123456789"), std::string::npos) << advice;
  EXPECT_NE(advice.find("(bus 999 address 999)"), std::string::npos) << advice;
  EXPECT_EQ(std::count(advice.begin(), advice.end(), '\n'), 2) << advice;
}

// Bus and address are printed in decimal padded to three digits and the product ID as four
// hexadecimal digits, so 17 becomes 017 and 0x42 becomes 0x0042. With no node, its column goes and
// no gap is left; a reason, where there is one, takes the place of the general words about this
// user.
TEST(DeviceListing, ALineToEachDeviceAndTheUdevRuleWhenOneCannotBeOpened) {
  const std::vector<AttachedDevice> devices{{3, 17, 0x0001, "/dev/bus/usb/003/017", true},
                                            {3, 18, 0x0042, "/dev/bus/usb/003/018", false}};
  EXPECT_EQ(deviceLine(devices[0]), "bus 003 address 017  product ID 0x0001  /dev/bus/usb/003/017  opens");
  EXPECT_EQ(deviceLine(devices[1]),
            "bus 003 address 018  product ID 0x0042  /dev/bus/usb/003/018  this user cannot open it");
  EXPECT_NE(udevAdvice().find("70-zel.rules"), std::string::npos);
  // The advice for one node has to contain the general udev advice word for word, so the two texts
  // cannot drift apart.
  EXPECT_NE(accessAdvice("/dev/bus/usb/003/018").find(udevAdvice()), std::string::npos);
  // Windows' list: no device node, and the reason it does not open.
  EXPECT_EQ(deviceLine({1, 2, 0x0001, "", true}), "bus 001 address 002  product ID 0x0001  opens");
  EXPECT_EQ(deviceLine({1, 2, 0x0001, "", false, "no WinUSB driver is bound to it"}),
            "bus 001 address 002  product ID 0x0001  no WinUSB driver is bound to it");
}

TEST(AccessAdvice, NamesTheNodeAndTheUdevRule) {
  const std::string advice = accessAdvice("/dev/bus/usb/003/017");
  EXPECT_NE(advice.find("/dev/bus/usb/003/017"), std::string::npos) << advice;
  EXPECT_NE(advice.find("70-zel.rules"), std::string::npos) << advice;
}

}  // namespace
}  // namespace zel::tools

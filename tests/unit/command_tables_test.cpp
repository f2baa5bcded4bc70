// The instrument's commands are written down three times, each on its own:
// by the library (instrument/commands.h), by the instrument model
// (emulator/model/wire.h) and by the Wireshark dissector
// (tools/wireshark/zel.lua.in). None reads another's, so that a mistake in
// one cannot be copied into the others; here the three tables are held to
// one another row by row.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/model/wire.h"
#include "instrument/commands.h"

namespace {

namespace wire = zel::emulator::wire;

struct Row {
  int opcode;
  std::optional<std::string> name;  // the library names no command
  long payload;
  long reply;
  bool checksummed;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "0x" << std::hex << std::uppercase << row.opcode << std::dec << " " << row.name.value_or("(unnamed)")
             << ": payload " << row.payload << ", reply " << row.reply
             << (row.checksummed ? ", checksummed" : ", no checksum");
}

using Table = std::map<int, Row>;

// Rows keyed by opcode; a second row for one opcode is a fault of its own.
Table keyed(const std::vector<Row>& rows, const std::string& whose) {
  Table table;
  for (const Row& row : rows) {
    EXPECT_TRUE(table.emplace(row.opcode, row).second) << whose << " lists opcode " << row.opcode << " twice";
  }
  return table;
}

// Each command as the library's code sends it: the constants its command
// functions pass to transact.
Table libraryTable() {
  using namespace zel;
  return keyed(
      {
          {CMD_GET_ID_TEXT, std::nullopt, ZEL_ID_TEXT_PAYLOAD_SIZE, ZEL_ID_TEXT_REPLY_SIZE, ZEL_ID_TEXT_CHECKSUMMED},
          {CMD_GET_IDENTITY, std::nullopt, ZEL_IDENTITY_PAYLOAD_SIZE, ZEL_IDENTITY_REPLY_SIZE,
           ZEL_IDENTITY_CHECKSUMMED},
          {CMD_GET_CALIBRATION, std::nullopt, ZEL_CALIBRATION_PAYLOAD_SIZE, ZEL_CALIBRATION_REPLY_SIZE,
           ZEL_CALIBRATION_CHECKSUMMED},
          {CMD_GET_SETUP, std::nullopt, ZEL_SETUP_PAYLOAD_SIZE, ZEL_SETUP_REPLY_SIZE, ZEL_SETUP_CHECKSUMMED},
          {CMD_MEASURE, std::nullopt, ZEL_MEASURE_PAYLOAD_SIZE, ZEL_MEASURE_REPLY_SIZE, ZEL_MEASURE_CHECKSUMMED},
          {CMD_READ_AMBIENT, std::nullopt, ZEL_AMBIENT_PAYLOAD_SIZE, ZEL_AMBIENT_REPLY_SIZE, ZEL_AMBIENT_CHECKSUMMED},
      },
      "the library");
}

Table modelTable() {
  std::vector<Row> rows;
  for (const wire::Command& command : wire::kCommands) {
    rows.push_back({command.opcode, std::string(command.name), static_cast<long>(command.payloadSize),
                    static_cast<long>(command.replySize), command.checksummed});
  }
  return keyed(rows, "the model");
}

// The dissector's COMMANDS table, read from its source. Every line between
// the table's opening and its closing brace must be a row of the one form
// the dissector writes, so that a row this reader cannot follow fails the
// test instead of dropping out of the comparison.
Table dissectorTable(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << "cannot read " << path;
  const std::regex row(
      "^\\s*\\[0x([0-9A-Fa-f]{2})\\] = \\{ name = \"([^\"]*)\", payload = (\\d+), reply = (\\d+), "
      "checksummed = (true|false) \\},\\s*$");
  std::vector<Row> rows;
  bool inside = false;
  bool closed = false;
  std::string line;
  while (!closed && std::getline(file, line)) {
    if (!inside) {
      inside = line == "local COMMANDS = {";
      continue;
    }
    if (line == "}") {
      closed = true;
      continue;
    }
    const size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos || line.compare(text, 2, "--") == 0) {
      continue;  // a blank line or a comment
    }
    std::smatch match;
    if (!std::regex_match(line, match, row)) {
      ADD_FAILURE() << "a line of the dissector's COMMANDS that is not a row: " << line;
      continue;
    }
    rows.push_back({std::stoi(match[1].str(), nullptr, 16), match[2].str(), std::stol(match[3].str()),
                    std::stol(match[4].str()), match[5].str() == "true"});
  }
  EXPECT_TRUE(inside) << path << " has no \"local COMMANDS = {\"";
  EXPECT_TRUE(closed) << path << ": COMMANDS is not closed by a \"}\" line";
  return keyed(rows, "the dissector");
}

std::string describe(const Table& table) {
  std::ostringstream out;
  for (const auto& entry : table) out << "\n  " << entry.second;
  return out.str();
}

TEST(CommandTables, TheLibraryTheModelAndTheDissectorListTheSameCommandsRowByRow) {
  const Table library = libraryTable();
  const Table model = modelTable();
  const Table dissector = dissectorTable(ZEL_DISSECTOR_SOURCE);
  ASSERT_EQ(model.size(), 6u) << describe(model);

  for (const auto& [opcode, expected] : model) {
    SCOPED_TRACE(::testing::Message() << "the model's row " << expected);
    const auto inLibrary = library.find(opcode);
    if (inLibrary == library.end()) {
      ADD_FAILURE() << "the library has no such command";
    } else {
      const Row& got = inLibrary->second;
      EXPECT_EQ(got.payload, expected.payload) << "library: " << got;
      EXPECT_EQ(got.reply, expected.reply) << "library: " << got;
      EXPECT_EQ(got.checksummed, expected.checksummed) << "library: " << got;
    }
    const auto inDissector = dissector.find(opcode);
    if (inDissector == dissector.end()) {
      ADD_FAILURE() << "the dissector has no such command";
    } else {
      const Row& got = inDissector->second;
      EXPECT_EQ(got.name, expected.name) << "dissector: " << got;
      EXPECT_EQ(got.payload, expected.payload) << "dissector: " << got;
      EXPECT_EQ(got.reply, expected.reply) << "dissector: " << got;
      EXPECT_EQ(got.checksummed, expected.checksummed) << "dissector: " << got;
    }
  }
  // And nothing beyond the model's commands.
  EXPECT_EQ(library.size(), model.size()) << "library:" << describe(library) << "\nmodel:" << describe(model);
  EXPECT_EQ(dissector.size(), model.size()) << "dissector:" << describe(dissector) << "\nmodel:" << describe(model);
}

}  // namespace

// The files behind the machine's operating system: the registry store, the System event log
// and the driver's reading of "DriverParameter".
#include "emulator/DriverParameter.h"
#include "emulator/RegistryStore.h"
#include "emulator/SystemEventLog.h"
#include "tests/support/EmulatedMachine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kov::test {
namespace {

using namespace emu;

// Opened in binary so that comparisons are byte for byte. A file that cannot be opened reads as an
// empty string, which then fails the comparison with the expected text.
std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The value the SATA settings dialog writes with NCQ on ports 0 and 1 and nothing else.
constexpr const char* kDialogText =
    "PartialEnable= 0 0 0 0 SlumberEnable= 0 0 0 0 ICCPartialEnable= 0 0 0 0 "
    "ICCPartialTimer= 0 0 0 0 ICCSlumberEnable= 0 0 0 0 ICCSlumberTimer= 0 0 0 0 "
    "NCQEnable= 1 1 0 0 ";

TEST(DriverParameter, ReadsTheTextTheSettingsDialogWrites) {
    // The length guards the literal itself: the seven names have 97 characters, and each adds "=",
    // four values with a blank before them and a closing blank, 10 more, so 97 + 70 = 167. A blank
    // lost where the pieces join would show here and not as a puzzling parse result.
    ASSERT_EQ(std::string(kDialogText).size(), 167u);
    std::string why;
    const auto p = parseDriverParameter(kDialogText, why);
    ASSERT_TRUE(p) << why;
    // The result is indexed by port first: the nth value after a key belongs to port n, so "1 1 0
    // 0" sets ports 0 and 1 and clears 2 and 3.
    EXPECT_EQ((*p)[0].NCQEnable, 1);
    EXPECT_EQ((*p)[1].NCQEnable, 1);
    EXPECT_EQ((*p)[2].NCQEnable, 0);
    EXPECT_EQ((*p)[0].PartialEnable, 0);

    // The seven keys in reverse order, with a tab after the first group and no blank at the end.
    // The 60 is the greatest timer value accepted; the next test has 61 refused.
    const auto mixed = parseDriverParameter(
        "NCQEnable= 0 1 0 1\tICCSlumberTimer= 60 0 0 7 ICCSlumberEnable= 1 0 0 1 "
        "ICCPartialTimer= 0 0 0 0 ICCPartialEnable= 0 0 0 0 SlumberEnable= 0 0 0 0 "
        "PartialEnable= 0 0 1 0",
        why);
    ASSERT_TRUE(mixed) << why; // any order, any blanks
    EXPECT_EQ((*mixed)[0].ICCSlumberTimer, 60);
    EXPECT_EQ((*mixed)[3].ICCSlumberTimer, 7);
    EXPECT_EQ((*mixed)[2].PartialEnable, 1);
}

TEST(DriverParameter, RefusesAValueItCannotRead) {
    const std::string base = kDialogText;
    // Replaces the first match only, and `from` must occur in the text, since replace throws when
    // find returns npos. For "SlumberEnable=" the first match is the plain key, because
    // "ICCSlumberEnable=" stands further on.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = base;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Each text is paired with a fragment of the reason it must give. The case with three NCQ
    // values works because that key is the last one: the text ends where the fourth value should
    // be. The cases that append to `base` rely on its closing blank to separate the keys.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "is missing"},
        {replaced("NCQEnable= 1 1 0 0", "NCQEnable= 1 1 0"), "value 4 is missing"},
        {replaced("NCQEnable= 1 1", "NCQEnable= 2 1"), "from 0 to 1"},
        {replaced("ICCPartialTimer= 0", "ICCPartialTimer= 61"), "from 0 to 60"},
        {replaced("ICCPartialTimer= 0", "ICCPartialTimer= x"), "\"x\""},
        {replaced("ICCPartialTimer= 0", "ICCPartialTimer= -1"), "\"-1\""},
        {replaced("SlumberEnable=", "SlumberEnable ="), "unknown key \"SlumberEnable\""},
        {base + "NCQEnable= 0 0 0 0", "twice"},
        {base + "Extra= 0 0 0 0", "unknown key"},
    };
    for (const auto& [text, reason] : cases) {
        // A new string for each case, so that a reason left by the case before cannot satisfy the
        // search.
        std::string why;
        EXPECT_FALSE(parseDriverParameter(text, why)) << text;
        EXPECT_NE(why.find(reason), std::string::npos) << text << " -> " << why;
    }
}

class OsFiles : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees the files another one
    // left in its machine.
    EmulatedMachine m_{"r2-small"};
    std::filesystem::path file(const char* name) { return m_.dir() / name; }
};

TEST_F(OsFiles, RegistryComesBackFromItsFile) {
    std::string error;
    {
        // The block ends this store's life before the file is opened again, so what the second
        // store knows must have come from the file.
        auto reg = RegistryStore::open(file("registry.json"), error);
        ASSERT_TRUE(reg) << error;
        EXPECT_TRUE(reg->keyExists("software")); // every machine has it
        bool created = false;
        ASSERT_TRUE(reg->createKey("Software\\Kov RAID Software", created));
        ASSERT_TRUE(reg->set("Software\\Kov RAID Software", "Sync Start", RegistryValue::dword(1)));
        // Key and value in another case: this must replace the 1 set above and not add a second
        // value. The listing after the reopening therefore has one entry with the number 2.
        ASSERT_TRUE(reg->set("SOFTWARE\\KOV RAID SOFTWARE", "sync start", RegistryValue::dword(2)));
        // '2' sorts before the backslash, so in a sorted list of paths this key falls between the
        // first key and whatever lies below it. It also begins with the first key's whole path
        // without being its child.
        ASSERT_TRUE(reg->createKey("Software\\Kov RAID Software2", created)); // sorts between
        // The literal holds two backslashes in a row, which leaves an empty component between
        // them.
        EXPECT_FALSE(reg->createKey("Software\\\\Twice", created));
    }
    auto reg = RegistryStore::open(file("registry.json"), error);
    ASSERT_TRUE(reg) << error;
    const auto listing = reg->list("Software\\Kov RAID Software");
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->values.size(), 1u);
    EXPECT_EQ(listing->values[0].first, "Sync Start"); // the first spelling stays
    std::uint32_t n = 0;
    EXPECT_TRUE(listing->values[0].second.number(n));
    EXPECT_EQ(n, 2u);
    EXPECT_TRUE(reg->deleteKey("Software\\Kov RAID Software"));
    // The key is gone after the first call, and deleting what is not there is reported as a
    // failure. The root is refused as well.
    EXPECT_FALSE(reg->deleteKey("Software\\Kov RAID Software"));
    EXPECT_FALSE(reg->deleteKey(""));
}

// Values of the root key are confirmed like any other, so they must be in the file too.
TEST_F(OsFiles, RegistryKeepsTheValuesOfItsRoot) {
    std::string error;
    {
        auto reg = RegistryStore::open(file("registry.json"), error);
        ASSERT_TRUE(reg) << error;
        ASSERT_TRUE(reg->set("", "At Root", RegistryValue::dword(7)));
    }
    auto reg = RegistryStore::open(file("registry.json"), error);
    ASSERT_TRUE(reg) << error;
    // Written as "At Root" and asked for in lower case, so the lookup without case must hold for
    // the root's values too, after a reopening.
    const auto value = reg->query("", "at root");
    std::uint32_t n = 0;
    ASSERT_TRUE(value && value->number(n));
    EXPECT_EQ(n, 7u);
    EXPECT_TRUE(reg->keyExists("Software")); // the rest is still there
}

TEST_F(OsFiles, RegistryRefusesADamagedFileAndLeavesIt) {
    // A complete value of type 4: its data is the four bytes of a little-endian 1, in hex. It is
    // used after the loop, for the file that must open.
    const std::string value = R"({"name": "V", "type": 4, "data": "01000000"})";
    // These are raw strings, so the JSON itself holds the four backslashes of "a\\\\b" and decodes
    // them to two, with nothing between them. The data "0100" is two bytes where a REG_DWORD has
    // four. In the last case the two values collide only because the paths "a" and "A" name one
    // key.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[]", "no list of keys"},
        {R"({"keys": [{"values": []}]})", "without a path"},
        {R"({"keys": [{"path": "a\\\\b"}]})", "not valid"}, // an empty component
        {R"({"keys": [{"path": "a", "values": [{"name": "V", "type": 4}]}]})", "incomplete"},
        {R"({"keys": [{"path": "a", "values": [{"name": "V", "type": 4, "data": "0100"}]}]})",
         "is not valid"},
        // 2^32 + 4: cut to 32 bits it would read as a REG_DWORD.
        {R"({"keys": [{"path": "a", "values": [{"name": "V", "type": 4294967300, "data": "01000000"}]}]})",
         "32-bit"},
        // Names are compared without case: one of the two would be lost.
        {R"({"keys": [{"path": "a", "values": [{"name": "V", "type": 4, "data": "01000000"}, {"name": "v", "type": 4, "data": "02000000"}]}]})",
         "twice"},
        {R"({"keys": [{"path": "a", "values": [{"name": "V", "type": 4, "data": "01000000"}]}, {"path": "A", "values": [{"name": "V", "type": 4, "data": "02000000"}]}]})",
         "twice"},
    };
    for (const auto& [text, reason] : cases) {
        // The temporary stream is destroyed at the end of the statement, which closes the file, so
        // open reads the whole text.
        std::ofstream(file("registry.json"), std::ios::trunc) << text;
        std::string error;
        EXPECT_FALSE(RegistryStore::open(file("registry.json"), error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << " -> " << error;
        // A refused open may not rewrite, shorten or repair the file.
        EXPECT_EQ(fileText(file("registry.json")), text);
    }
    // The same shape as the refused files, with nothing wrong in it: were this refused too, the
    // cases above would prove nothing about the damage.
    std::ofstream(file("registry.json"), std::ios::trunc)
        << R"({"keys": [{"path": "a", "values": [)" << value << "]}]}";
    std::string error;
    EXPECT_TRUE(RegistryStore::open(file("registry.json"), error)) << error;
}

TEST_F(OsFiles, EventLogDropsARecordCutShortAndRefusesADamagedOne) {
    std::string error;
    std::vector<std::uint8_t> second;
    {
        auto log = SystemEventLog::open(file("System.evt"), error);
        ASSERT_TRUE(log) << error;
        // A fixed clock makes the time stored in a record a known number, checked after the
        // reopening.
        log->setClock([] { return 1234u; });
        EventLogEntry e;
        e.source = "x";
        ASSERT_TRUE(log->append(e));
        ASSERT_TRUE(log->append(e));
        // A copy of the record's bytes, to compare once this log is closed. Records are numbered
        // from 1 here.
        second = *log->record(2);
    }
    // The fragment appended below is the first record without its last 10 bytes, so its length
    // field promises more than the file still holds.
    const std::string whole = fileText(file("System.evt"));
    // A crash in the middle of writing a third record.
    std::ofstream(file("System.evt"), std::ios::binary | std::ios::app)
        << whole.substr(0, second.size() - 10);
    {
        auto log = SystemEventLog::open(file("System.evt"), error);
        ASSERT_TRUE(log) << error;
        EXPECT_EQ(log->count(), 2u);
        EXPECT_EQ(*log->record(2), second);
        EXPECT_EQ(loadLe32(second.data() + 16), 1234u); // TimeWritten
        // The new record must start where the fragment started. If the fragment stayed in front of
        // it, the reopening below would not find three records.
        ASSERT_TRUE(log->append(EventLogEntry{}));
        EXPECT_EQ(log->count(), 3u);
    }
    EXPECT_EQ(SystemEventLog::open(file("System.evt"), error)->count(), 3u);

    std::string damaged = fileText(file("System.evt"));
    // Both first records have the same fields but for the number, so they are equally long and the
    // second starts at second.size(). Its first 4 bytes are the length. All its bytes are there,
    // so this is damage and not an unfinished write, and the log is refused instead of shortened.
    damaged[second.size() + 4] = 'X'; // the second record's signature
    std::ofstream(file("System.evt"), std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_FALSE(SystemEventLog::open(file("System.evt"), error));
    EXPECT_NE(error.find("signature"), std::string::npos) << error;
    EXPECT_EQ(fileText(file("System.evt")), damaged);
}

// The numbers of a log that started high run on past 0xFFFFFFFF to 0, and each record is still
// found by its number.
TEST_F(OsFiles, EventLogFindsRecordsWhoseNumbersWrapped) {
    EventLogEntry e;
    e.source = "x";
    e.recordNumber = 0xFFFFFFFF;
    // The file is written by hand with one record, numbered 0xFFFFFFFF, so that the next append
    // has to wrap.
    const auto last = composeEventLogRecord(e);
    std::ofstream(file("System.evt"), std::ios::binary)
        .write(reinterpret_cast<const char*>(last.data()), static_cast<long>(last.size()));
    std::string error;
    auto log = SystemEventLog::open(file("System.evt"), error);
    ASSERT_TRUE(log) << error;
    // Starts at 1 so that the 0 expected below must have been stored by append. The entry still
    // carries 0xFFFFFFFF, so the new number follows from the log's last record and not from the
    // entry.
    std::uint32_t number = 1;
    ASSERT_TRUE(log->append(e, &number));
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(log->record(0xFFFFFFFF), last);
    ASSERT_TRUE(log->record(0));
    EXPECT_EQ(loadLe32(log->record(0)->data() + 8), 0u);
    // Counted from the first record modulo 2^32, number 0 is 1 away, number 1 is 2 away and
    // 0xFFFFFFFE is 0xFFFFFFFF away. With two records only the distances 0 and 1 exist. A plain
    // test for first <= number <= last would find nothing here, as the last number is below the
    // first.
    EXPECT_FALSE(log->record(1));
    EXPECT_FALSE(log->record(0xFFFFFFFE));
}

} // namespace
} // namespace kov::test

// The Windows registry through the Reg*W calls, on the machine's own registry (wine's under
// the tests): keys, DWORD and string values stored as the driver reads them, deletion, and what
// a missing key or value gives. Every key is made under a test key of its own and removed.
#include "platform/win32/Win32Registry.h"

#include "platform/win32/WindowsApi.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kov::test {
namespace {

class Win32RegistryTest : public ::testing::Test {
protected:
    Win32RegistryTest()
        : root_("Software\\KovRaid Tests\\" + std::to_string(std::random_device{}())) {}
    ~Win32RegistryTest() override {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(root_).c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\KovRaid Tests");
    }
    static std::wstring wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

    // The value as the system holds it: its type and raw bytes.
    bool raw(const std::string& path, const wchar_t* name, DWORD& type,
             std::vector<BYTE>& bytes) const {
        DWORD size = 0;
        const std::wstring key = wide(path);
        if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                         nullptr, &size) != ERROR_SUCCESS)
            return false;
        bytes.resize(size);
        return RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                            bytes.data(), &size) == ERROR_SUCCESS;
    }

    std::string root_;
    win32::Win32Registry registry_;
};

TEST_F(Win32RegistryTest, KeysAreCreatedWithTheirParentsThenOpenedAndAMissingOneIsNot) {
    const std::string path = root_ + "\\Services\\kovraid4\\Parameters\\Device";
    RegistryKey key = kNoRegistryKey;
    EXPECT_FALSE(registry_.openKey(path, key));
    EXPECT_EQ(key, kNoRegistryKey);

    KeyDisposition how{};
    ASSERT_TRUE(registry_.createKey(path, key, &how));
    EXPECT_NE(key, kNoRegistryKey);
    EXPECT_EQ(how, KeyDisposition::CreatedNew);
    registry_.closeKey(key);

    ASSERT_TRUE(registry_.createKey(path, key, &how));
    EXPECT_EQ(how, KeyDisposition::OpenedExisting);
    registry_.closeKey(key);

    // Names compare case-insensitively, as everywhere on the platform.
    RegistryKey opened = kNoRegistryKey;
    ASSERT_TRUE(registry_.openKey(root_ + "\\SERVICES\\KovRaid4\\parameters\\device", opened));
    registry_.closeKey(opened);

    RegistryValue value;
    EXPECT_FALSE(registry_.queryValue(opened, "DriverParameter", value)) << "a closed key";
}

TEST_F(Win32RegistryTest, DwordAndStringValuesRoundTripAndAreStoredAsTheDriverReadsThem) {
    RegistryKey key = kNoRegistryKey;
    ASSERT_TRUE(registry_.createKey(root_, key));

    ASSERT_TRUE(registry_.setValue(key, "Sync Start", RegistryValue::dword(0xFFu)));
    RegistryValue value;
    ASSERT_TRUE(registry_.queryValue(key, "sync start", value));
    std::uint32_t number = 0;
    ASSERT_TRUE(value.number(number));
    EXPECT_EQ(number, 0xFFu);

    // The driver parameter text: 167 characters and one terminating zero byte here, UTF-16
    // with its zero character in the registry.
    std::string text;
    for (const char* section : {"PartialEnable= ", "SlumberEnable= ", "ICCPartialEnable= ",
                                "ICCPartialTimer= ", "ICCSlumberEnable= ", "ICCSlumberTimer= "})
        text += std::string(section) + "0 0 0 0 ";
    text += "NCQEnable= 1 1 0 0 ";
    ASSERT_EQ(text.size(), 167u);
    ASSERT_TRUE(registry_.setValue(key, "DriverParameter", RegistryValue::string(text)));
    ASSERT_TRUE(registry_.queryValue(key, "DriverParameter", value));
    EXPECT_EQ(value.type, RegistryType::String);
    EXPECT_EQ(value.text(), text);
    EXPECT_EQ(value.data.size(), 168u);

    DWORD type = 0;
    std::vector<BYTE> bytes;
    ASSERT_TRUE(raw(root_, L"DriverParameter", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    ASSERT_EQ(bytes.size(), 168u * 2);
    EXPECT_EQ(bytes[0], 'P');
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[334], 0);
    EXPECT_EQ(bytes[335], 0);
    ASSERT_TRUE(raw(root_, L"Sync Start", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(bytes, (std::vector<BYTE>{0xFF, 0, 0, 0}));

    // Text beyond ASCII crosses as UTF-16 and comes back as it went.
    const std::string accented = "Disque \xC3\xA9tiquet\xC3\xA9 \xE2\x82\xAC";
    ASSERT_TRUE(registry_.setValue(key, "Label", RegistryValue::string(accented)));
    ASSERT_TRUE(registry_.queryValue(key, "Label", value));
    EXPECT_EQ(value.text(), accented);
    ASSERT_TRUE(raw(root_, L"Label", type, bytes));
    EXPECT_EQ(bytes.size(), (std::wstring(L"Disque \u00e9tiquet\u00e9 \u20ac").size() + 1) * 2);

    // A name that is not UTF-8 is refused, not stored under a mangled name.
    EXPECT_FALSE(registry_.setValue(key, "bad\xFF", RegistryValue::dword(1)));
    registry_.closeKey(key);
}

TEST_F(Win32RegistryTest, DeletingValuesAndKeysAndWhatIsGoneAfterwards) {
    RegistryKey key = kNoRegistryKey;
    ASSERT_TRUE(registry_.createKey(root_ + "\\Kov RAID Software", key));
    for (const char* name : {"SourceDevice 1", "TargetDevice 1"})
        ASSERT_TRUE(registry_.setValue(key, name, RegistryValue::dword(2)));
    EXPECT_TRUE(registry_.deleteValue(key, "SourceDevice 1"));
    RegistryValue value;
    EXPECT_FALSE(registry_.queryValue(key, "SourceDevice 1", value));
    EXPECT_FALSE(registry_.deleteValue(key, "SourceDevice 1")) << "already gone";
    EXPECT_TRUE(registry_.queryValue(key, "TargetDevice 1", value));
    registry_.closeKey(key);

    RegistryKey parent = kNoRegistryKey;
    ASSERT_TRUE(registry_.openKey(root_, parent));
    // A key with a subkey of its own is refused; once that is gone it goes with its values.
    RegistryKey child = kNoRegistryKey;
    ASSERT_TRUE(registry_.createKey(root_ + "\\Kov RAID Software\\Inner", child));
    registry_.closeKey(child);
    EXPECT_FALSE(registry_.deleteSubKey(parent, "Kov RAID Software"));
    RegistryKey software = kNoRegistryKey;
    ASSERT_TRUE(registry_.openKey(root_ + "\\Kov RAID Software", software));
    EXPECT_TRUE(registry_.deleteSubKey(software, "Inner"));
    registry_.closeKey(software);
    EXPECT_TRUE(registry_.deleteSubKey(parent, "Kov RAID Software"));
    EXPECT_FALSE(registry_.openKey(root_ + "\\Kov RAID Software", key));
    EXPECT_FALSE(registry_.deleteSubKey(parent, "Kov RAID Software")) << "already gone";
    registry_.closeKey(parent);
}

} // namespace
} // namespace kov::test

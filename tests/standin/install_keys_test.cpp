/*
 * Tests remove_install_keys in-process against the standin registry. The key path constants must
 * spell the record's paths. For every removal case in the shared table, the test applies the seed,
 * snapshots the three trees and runs the removal once. It then compares the calls, status and
 * trees with the case.
 */
#include "install_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record.h"
#include "registry_cases.h"
#include "registry_standin.h"

namespace {

TEST(ContentKeyPath, IsTheOnlineContentKeyOneSeparatorAndTheIdentifier)
{
    EXPECT_EQ(content_key_path(), record::content_key);
    EXPECT_EQ(content_key_path(), std::string(online_content_key_path) + "\\" + content_identifier);
    EXPECT_EQ(std::string(online_content_key_path), record::online_content_key);
    EXPECT_EQ(std::string(game_key_path), record::game_key);
    EXPECT_EQ(std::string(content_identifier), "Kestry_velloc_eu");
}

class RemoveInstallKeys : public testing::TestWithParam<registry_cases::removal_case> {
protected:
    // Resetting the standin gives each case only its own seed.
    void SetUp() override { standin::reset(); }
};

// Every case of the shared table, against the stand-in: the calls, their
// order and root, the status, and every tree afterwards.
TEST_P(RemoveInstallKeys, DeletesInnermostFirstAndReturnsTheGameKeyStatus)
{
    registry_cases::removal_case const& c = GetParam();
    for (registry_cases::step const& step : c.seed) {
        record::apply(step);
    }
    std::vector<std::string> const local_machine_before = standin::snapshot(HKEY_LOCAL_MACHINE);
    std::vector<std::string> const other_view_before =
        standin::snapshot(HKEY_LOCAL_MACHINE, standin::registry_view::other);
    std::vector<std::string> const current_user_before = standin::snapshot(HKEY_CURRENT_USER);

    removal_status const status = remove_install_keys();

    std::vector<standin::registry_call> const& calls = standin::calls();
    // Always three deletions, innermost first and all under HKEY_LOCAL_MACHINE, even when keys are
    // missing or a deletion fails.
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].path, record::content_key);
    EXPECT_EQ(calls[1].path, record::online_content_key);
    EXPECT_EQ(calls[2].path, record::game_key);
    for (standin::registry_call const& call : calls) {
        EXPECT_EQ(call.root, HKEY_LOCAL_MACHINE) << call.path;
    }
    // The returned status is the game key deletion's, whatever the two earlier calls answered.
    EXPECT_EQ(status, calls[2].status);
    EXPECT_EQ(status, c.status);
    // Only the case's removed keys and their values may go from the tool view; the other view and
    // HKEY_CURRENT_USER must stay untouched.
    EXPECT_EQ(standin::snapshot(HKEY_LOCAL_MACHINE), record::without_keys(local_machine_before, c.removed));
    EXPECT_EQ(standin::snapshot(HKEY_LOCAL_MACHINE, standin::registry_view::other), other_view_before);
    EXPECT_EQ(standin::snapshot(HKEY_CURRENT_USER), current_user_before);
}

// Test names are the table's snake_case names.
INSTANTIATE_TEST_SUITE_P(SharedTable, RemoveInstallKeys, testing::ValuesIn(registry_cases::removal_cases()),
                         [](testing::TestParamInfo<registry_cases::removal_case> const& case_info) {
                             return case_info.param.name;
                         });

}  // namespace

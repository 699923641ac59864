// The node service checks over several instances: one after the other, each reported at once.
#include "worker_support.hpp"
#include "wsl/time_limits.hpp"
#include "wsl/workers/workers.hpp"

namespace tessnode::testing {
namespace {

using ::testing::ElementsAre;

// The listing is UTF-16 with a "*" before the default instance. The two canned systemctl replies
// differ, and every other call exits 1.
class TndChecksTest : public WorkerTest {
protected:
    void SetUp() override {
        tools.on("wsl", {"--list", "--verbose"})
            .reply_stdout_utf16("  NAME         STATE           VERSION\r\n* tessnode     Running         2\r\n"
                                "  tessnode1    Stopped         2\r\n");
        tools.on("wsl", {"-d", "tessnode", "--", "bash", "-c", "systemctl --no-pager | grep tnd"})
            .reply_stdout("  tnd.service  loaded active running  Tessary node\n");
        tools.on("wsl", {"-d", "tessnode1", "--", "bash", "-c", "systemctl --no-pager | grep tnd"})
            .reply_stdout("  tnd.service  loaded inactive dead  Tessary node\n");
        tools.otherwise().exit(1);
    }
};

// "ghost" gets 404 without a systemctl call. tessnode gets 0 and tessnode1 gets 3, following the
// two canned replies. Each result is sent right after its progress event, before the next name
// starts.
TEST_F(TndChecksTest, EachNameInTurnWithTheListFetchedOnce) {
    // "ghost" is not in the list: 404 without asking WSL; a name given twice is checked twice.
    ASSERT_TRUE(wsl::tnd_service_checks_worker(rec.app, {"tessnode", "ghost", "tessnode1", "tessnode"}).ok());
    EXPECT_THAT(events(),
                ElementsAre(R"(tnd_check_started {"instance_names":["tessnode","ghost","tessnode1","tessnode"],"total":4})",
                            R"(tnd_check_progress {"current_instance":"tessnode","index":0,"total":4})",
                            R"(tnd_check_result {"index":0,"instance_name":"tessnode","status":0})",
                            R"(tnd_check_progress {"current_instance":"ghost","index":1,"total":4})",
                            R"(tnd_check_result {"index":1,"instance_name":"ghost","status":404})",
                            R"(tnd_check_progress {"current_instance":"tessnode1","index":2,"total":4})",
                            R"(tnd_check_result {"index":2,"instance_name":"tessnode1","status":3})",
                            R"(tnd_check_progress {"current_instance":"tessnode","index":3,"total":4})",
                            R"(tnd_check_result {"index":3,"instance_name":"tessnode","status":0})",
                            R"(tnd_check_complete {"results":[["tessnode",0],["ghost",404],["tessnode1",3],["tessnode",0]]})"));
    // The listing is fetched exactly once, even though there are four names and one repeats.
    int listings = 0;
    for (const FakeCall& call : tools.calls()) listings += call.args == std::vector<std::string>{"--list", "--verbose"};
    EXPECT_EQ(listings, 1);
    // The listing comes before any service query.
    EXPECT_EQ(tools.calls().front().args, (std::vector<std::string>{"--list", "--verbose"}));
}

TEST_F(TndChecksTest, PausesFallBetweenNames) {
    ASSERT_TRUE(wsl::tnd_service_checks_worker(rec.app, {"ghost", "ghost", "ghost"}).ok());
    const auto evs = rec.window->events();
    ASSERT_EQ(evs.size(), 8u);
    // started, then (progress, result) three times, then complete: a pause after results 0 and 1.
    for (const std::size_t result : {2u, 4u}) {
        EXPECT_EQ(evs[result].name, "tnd_check_result");
        // Measures from each result to the next name's progress event. After the last result
        // nothing is checked, because completion follows at once.
        EXPECT_GE(evs[result + 1].at - evs[result].at, std::chrono::milliseconds(500)) << result;
    }
}

TEST_F(TndChecksTest, EmptyListStillFetchesTheInstancesAndCompletes) {
    // No names still means one listing call and a completion with empty results.
    ASSERT_TRUE(wsl::tnd_service_checks_worker(rec.app, {}).ok());
    EXPECT_THAT(events(), ElementsAre(R"(tnd_check_started {"instance_names":[],"total":0})",
                                      R"(tnd_check_complete {"results":[]})"));
    EXPECT_EQ(tools.calls(), (std::vector<FakeCall>{{"wsl", {"--list", "--verbose"}}}));
}

// WSL that does not answer is not "not found": every name left gets 408, and nothing more is asked
// of WSL in the run once it has not answered.
TEST(TndChecksWithoutAnswer, EveryNameLeftIs408) {
    // Runs once with the listing hanging and once with the first service query hanging.
    const std::vector<std::string> list{"--list", "--verbose"};
    const std::vector<std::string> first_query{"-d", "tessnode", "--", "bash", "-c", "systemctl --no-pager | grep tnd"};
    for (const bool list_hangs : {true, false}) {
        SCOPED_TRACE(list_hangs ? "the list hangs" : "the first query hangs");
        WorkerWorld w;
        // Sets the WslList time limit to 2000 ms for as long as scale lives.
        const wsl::ScopedTimeLimitScale scale(wsl::TimeLimit::WslList, std::chrono::milliseconds(2000));
        auto list_rule = w.tools.on("wsl", list);
        if (list_hangs) {
            list_rule.hang();
        } else {
            // Both instances are listed, so a 408 here cannot be a not-found result.
            list_rule.reply_stdout("  NAME  STATE  VERSION\n  tessnode   Stopped   2\n  tessnode1   Stopped   2\n");
            w.tools.on("wsl", first_query).hang();
        }
        // Every other call would succeed, so the 408 for tessnode1 comes from not being asked, as
        // the call list confirms.
        w.tools.otherwise().exit(0);

        ASSERT_TRUE(wsl::tnd_service_checks_worker(w.rec.app, {"tessnode", "tessnode1"}).ok());
        EXPECT_THAT(w.rec.window->lines(),
                    ElementsAre(R"(tnd_check_started {"instance_names":["tessnode","tessnode1"],"total":2})",
                                R"(tnd_check_progress {"current_instance":"tessnode","index":0,"total":2})",
                                R"(tnd_check_result {"index":0,"instance_name":"tessnode","status":408})",
                                R"(tnd_check_progress {"current_instance":"tessnode1","index":1,"total":2})",
                                R"(tnd_check_result {"index":1,"instance_name":"tessnode1","status":408})",
                                R"(tnd_check_complete {"results":[["tessnode",408],["tessnode1",408]]})"));
        // Expected calls: just the listing when it hangs, otherwise the listing plus the one
        // hanging query; tessnode1 is never queried.
        std::vector<FakeCall> expected{{"wsl", list}};
        if (!list_hangs) expected.push_back({"wsl", first_query});
        EXPECT_EQ(w.tools.calls(), expected);
    }
}

}  // namespace
}  // namespace tessnode::testing

// The resource table pages hold images (and later menus) in, and the
// resources set's close.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "tests/unit/bridge_test_support.hpp"
#include "commands/resources/resource_table.hpp"
#include "commands/resources/resources_plugin.hpp"

namespace halvo::window {
namespace {

using nlohmann::json;

// kKindName is the wording a failed typed lookup puts in its error, as in "is not a pear".
struct Apple : Resource {
  static constexpr std::string_view kKindName = "an apple";
  explicit Apple(int n = 0) : number(n) {}
  int number;
};
struct Pear : Resource {
  static constexpr std::string_view kKindName = "a pear";
};
// Counts its live copies, to see when the table lets go.
struct Counted : Resource {
  explicit Counted(std::atomic<int>& live) : live(live) { ++live; }
  ~Counted() override { --live; }
  // A reference, so the counter must be declared before the table: locals are destroyed in reverse
  // order, and the table's remaining copies still decrement it.
  std::atomic<int>& live;
};

TEST(ResourceTable, IdsCountUpFromOneAndAreNeverHandedOutAgain) {
  ResourceTable table;
  std::vector<ResourceId> ids;
  // Closing 3, the newest id, and then 1 covers both ways an id might come back: stepping the
  // counter down or filling a gap. Three added, two closed and one added leaves two. A null
  // resource is refused.
  for (int i = 0; i < 3; ++i) ids.push_back(table.add(std::make_shared<Apple>(i)).value());
  EXPECT_EQ(ids, (std::vector<ResourceId>{1, 2, 3}));
  EXPECT_TRUE(table.close(3));
  EXPECT_TRUE(table.close(1));
  EXPECT_EQ(table.add(std::make_shared<Apple>()).value(), 4u) << "a closed id is not reused, nor the last one";
  EXPECT_EQ(table.size(), 2u);
  EXPECT_FALSE(table.add(nullptr));
}

TEST(ResourceTable, RunsOutOfIdsAfterTheLastInsteadOfWrappingToUsedOnes) {
  // The constructor argument is the first id to hand out, which leaves just two. The third add
  // must fail instead of wrapping to 0, and the failure leaves the size at 2.
  ResourceTable table(UINT32_MAX - 1);
  EXPECT_EQ(table.add(std::make_shared<Apple>()).value(), UINT32_MAX - 1);
  EXPECT_EQ(table.add(std::make_shared<Apple>()).value(), UINT32_MAX);
  auto none = table.add(std::make_shared<Apple>());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "every resource id of this run has been used");
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.get<Apple>(0), nullptr);
}

TEST(ResourceTable, TypedLookupFindsOnlyItsOwnKind) {
  ResourceTable table;
  auto apple = table.add(std::make_shared<Apple>(7)).value();
  auto pear = table.add(std::make_shared<Pear>()).value();

  ASSERT_NE(table.get<Apple>(apple), nullptr);
  EXPECT_EQ(table.get<Apple>(apple)->number, 7);
  EXPECT_EQ(table.get<Pear>(apple), nullptr);
  // Asking for the base type finds a resource of any kind.
  EXPECT_NE(table.get<Resource>(pear), nullptr);

  struct Case {
    ResourceId id;
    bool as_apple;
    std::string error;  // empty: found
  };
  // get answers null both for a wrong kind and for an absent id, whereas lookup tells the two
  // apart in its error. Ids 3 and 0 were not handed out here and share the wording of a closed
  // one.
  const std::vector<Case> cases = {
      {apple, true, ""},
      {pear, false, ""},
      {apple, false, "resource id 1 is not a pear"},
      {pear, true, "resource id 2 is not an apple"},
      {3, true, "resource id 3 is unknown or already closed"},
      {0, false, "resource id 0 is unknown or already closed"},
  };
  for (const auto& c : cases) {
    // The kind is a template argument, so it cannot come from the table row; the flag picks
    // between two instantiations.
    std::string got = c.as_apple ? [&] { auto r = table.lookup<Apple>(c.id); return r ? "" : r.error(); }()
                                 : [&] { auto r = table.lookup<Pear>(c.id); return r ? "" : r.error(); }();
    EXPECT_EQ(got, c.error) << c.id;
  }
}

TEST(ResourceTable, CloseRemovesOnceAndAHolderKeepsItsCopy) {
  std::atomic<int> live = 0;
  ResourceTable table;
  auto kept = table.add(std::make_shared<Counted>(live)).value();
  auto dropped = table.add(std::make_shared<Counted>(live)).value();
  // This extra owner is why live stays at 1 after kept is closed. The count runs 2, 1 when dropped
  // goes, 1 again after closing kept, and 0 once held is reset.
  auto held = table.get<Counted>(kept);
  EXPECT_EQ(live, 2);

  EXPECT_TRUE(table.close(dropped));
  EXPECT_EQ(live, 1) << "the table let go of the closed one";
  EXPECT_FALSE(table.close(dropped)) << "closed twice";
  EXPECT_EQ(table.get_any(dropped), nullptr);

  EXPECT_TRUE(table.close(kept));
  EXPECT_EQ(table.get<Counted>(kept), nullptr);
  EXPECT_EQ(live, 1) << "a holder's copy outlives the close";
  held.reset();
  EXPECT_EQ(live, 0);
}

TEST(ResourceTable, ThreadsAddLookUpAndCloseAtOnce) {
  ResourceTable table;
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  // Each thread appends only to its own inner vector, so the ids need no lock. Mismatches are
  // counted in an atomic and checked after the join.
  std::vector<std::vector<ResourceId>> ids(kThreads);
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The number is unique across threads: thread 1 at step 5 stores 2005. A lookup that
        // returned another thread's resource would be noticed.
        auto id = table.add(std::make_shared<Apple>(t * kEach + i)).value();
        ids[t].push_back(id);
        auto found = table.get<Apple>(id);
        if (!found || found->number != t * kEach + i) ++wrong;
        // Every other one is closed at once, by its maker.
        if (i % 2 == 0 && !table.close(id)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  std::set<ResourceId> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach}) << "an id was handed out twice";
  EXPECT_EQ(*all.begin(), 1u);
  // 4 threads of 2000 make 8000 distinct ids; with lowest 1 and highest 8000, none was skipped
  // either. Each thread closed its even steps, so 4000 remain.
  EXPECT_EQ(*all.rbegin(), ResourceId{kThreads * kEach});
  EXPECT_EQ(table.size(), std::size_t{kThreads * kEach / 2});

  // Closing the rest from several threads at once: each closes exactly once.
  std::atomic<int> closed = 0;
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // All four threads try all 8000 ids, including the half already closed. Each of the 4000
      // open ones must give true to exactly one thread, so the total is 4000 and not a multiple of
      // it.
      for (ResourceId id : all) closed += table.close(id) ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(closed, kThreads * kEach / 2);
  EXPECT_EQ(table.size(), 0u);
}

// Holds `bytes` of budgeted memory without allocating them.
struct Heavy : Resource {
  // The counter is optional; the budget test passes none because it looks at sizes alone.
  explicit Heavy(std::uint64_t bytes, std::atomic<int>* live = nullptr) : bytes(bytes), live(live) {
    if (live) ++*live;
  }
  ~Heavy() override {
    if (live) --*live;
  }
  // The figure the table charges to the owning web view; the test sets it freely, up to
  // UINT64_MAX.
  std::uint64_t budget_bytes() const override { return bytes; }
  std::uint64_t bytes;
  std::atomic<int>* live;
};

TEST(ResourceTable, APagesResourcesGoWithItsDocumentOrItsWebView) {
  std::atomic<int> live = 0;
  ResourceTable table;
  // Added without an owner, so it belongs to the program. The others name a web view and a
  // document number. "main" therefore holds 10 + 20 = 30 bytes in two resources, without the
  // program's 1 or the 30 of "side".
  auto program = table.add(std::make_shared<Heavy>(1, &live)).value();
  auto first = table.add(std::make_shared<Heavy>(10, &live), {"main", 1}).value();
  auto second = table.add(std::make_shared<Heavy>(20, &live), {"main", 2}).value();
  auto side = table.add(std::make_shared<Heavy>(30, &live), {"side", 1}).value();
  EXPECT_EQ(table.usage("main").count, 2u);
  EXPECT_EQ(table.usage("main").bytes, 30u);

  // Document 2 commits in "main": document 1's resource goes, at once.
  EXPECT_EQ(table.release_webview("main", 2), 1u);
  EXPECT_EQ(table.get_any(first), nullptr);
  EXPECT_NE(table.get_any(second), nullptr);
  EXPECT_EQ(live, 3);
  EXPECT_EQ(table.usage("main").bytes, 20u);

  // The web view closes: all of its resources go; others' stay.
  EXPECT_EQ(table.release_webview("main", std::nullopt), 1u);
  EXPECT_EQ(table.get_any(second), nullptr);
  EXPECT_EQ(table.usage("main").count, 0u);
  EXPECT_NE(table.get_any(side), nullptr);
  EXPECT_NE(table.get_any(program), nullptr) << "the program's own resources have no document";
  // An empty label must not sweep up the program's resource, which has no web view. The two still
  // alive are program and side.
  EXPECT_EQ(table.release_webview("", std::nullopt), 0u);
  EXPECT_EQ(live, 2);
}

TEST(ResourceTable, EachWebViewHasABudgetOfCountAndBytes) {
  ResourceTable table(1, ResourceBudget{.max_count = 3, .max_bytes = 100});
  const ResourceOwner page{"main", 1};
  struct Case {
    std::uint64_t bytes;
    std::string error;  // empty: added
  };
  // The rows share one table, so their order matters. After 60, adding 41 would make 101 and is
  // refused. UINT64_MAX plus 60 would wrap to 59 in 64 bits, so a plain sum would let it through.
  // Then 40 reaches exactly 100, a resource of 0 bytes still fits as the third, and a fourth fails
  // on the count.
  const Case cases[] = {
      {60, ""},
      {41, "out of image memory: a page's images may take at most 100 bytes at a time, and it holds 60 bytes; "
           "close images it no longer needs"},
      {UINT64_MAX, "out of image memory: a page's images may take at most 100 bytes at a time, and it holds 60 bytes; "
                   "close images it no longer needs"},
      {40, ""},
      {0, ""},
      {0, "too many resources: a page may hold at most 3 at a time; close those it no longer needs"},
  };
  std::vector<ResourceId> added;
  for (const auto& c : cases) {
    // A refused add is not charged: 40 fits after 41 was turned down.
    auto id = table.add(std::make_shared<Heavy>(c.bytes), page);
    EXPECT_EQ(id ? "" : id.error(), c.error) << c.bytes;
    if (id) added.push_back(*id);
  }
  // Even 0 bytes is refused here, because the three allowed places are taken.
  EXPECT_FALSE(table.check_budget("main", 0));
  EXPECT_TRUE(table.check_budget("side", 100)) << "another web view has a budget of its own";
  EXPECT_TRUE(table.add(std::make_shared<Heavy>(1000))) << "the program's own are not counted";
  // Closing gives the budget back.
  EXPECT_TRUE(table.close(added.front()));
  // Closing the 60-byte resource leaves 40 held, so 60 more just reaches the limit and 61 passes
  // it.
  EXPECT_TRUE(table.check_budget("main", 60));
  EXPECT_FALSE(table.check_budget("main", 61));
}

TEST(ResourcesCommands, CloseRemovesOnceAndChecksItsArgument) {
  auto table = std::make_shared<ResourceTable>();
  auto handler = resources_command_handler(table);
  auto id = table->add(std::make_shared<Pear>()).value();
  // Runs one command and returns its answer. The responder writes to a local by reference, so the
  // answer has to arrive before handler returns. A command that is accepted but left unanswered
  // shows up as "no answer".
  auto call = [&](const std::string& command, const InvokeBody& body) {
    auto request = std::make_shared<InvokeRequest>();
    request->body = body;
    InvokeResponse out = InvokeResponse::error("no answer");
    Invoke invoke{request, command, Responder([&](InvokeResponse r) { out = std::move(r); }), {}};
    bool known = handler(invoke);
    return known ? out : InvokeResponse::error("not a command of the set");
  };
  // The rows run in order on one table: the first closes id 1, so the second, with the same body,
  // finds it gone. A negative number, a null, a missing key and a raw byte body each fail on the
  // argument, before any id is looked up.
  const std::vector<std::pair<InvokeBody, InvokeResponse>> cases = {
      {json{{"rid", id}}, InvokeResponse::ok(nullptr)},
      {json{{"rid", id}}, InvokeResponse::error("resource id 1 is unknown or already closed")},
      {json{{"rid", 77}}, InvokeResponse::error("resource id 77 is unknown or already closed")},
      {json{{"rid", -3}}, InvokeResponse::error("invalid args `rid` for command `close`: invalid value: integer `-3`, expected u32")},
      {json{{"rid", nullptr}}, InvokeResponse::error("invalid args `rid` for command `close`: invalid type: null, expected u32")},
      {json::object(), InvokeResponse::error("invalid args `rid` for command `close`: command close missing required key rid")},
      {RawBytes{"1"}, InvokeResponse::error("invalid args `rid` for command `close`: command close expected a value for key rid "
                                            "but the IPC call used a bytes payload")},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(call("close", body), expected);
  // The handler reports an unknown command by returning false, not by answering.
  EXPECT_EQ(call("drop", json{{"rid", 1}}), InvokeResponse::error("not a command of the set"));
}

}  // namespace
}  // namespace halvo::window

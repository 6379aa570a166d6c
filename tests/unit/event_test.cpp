/*
 * Checks how a page's event subscription becomes scripts evaluated in that page. Event names and
 * targets are validated, EventBus keeps subscriptions per web view and name, and a delivery picks
 * identifiers by target rule and hands the sink one script for each web view with a match. The
 * fixture's sink records scripts instead of running them. Since a listen emits a script too, tests
 * call take() after listening and before they count deliveries. Channels use the same sink
 * signature, but send indexed messages to one callback and leave large bodies in a queue.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/channel.hpp"
#include "bridge/event_bus.hpp"
#include "bridge/event_name.hpp"
#include "bridge/event_target.hpp"

namespace halvo::bridge {
namespace {

using nlohmann::json;
using Kind = EventTarget::Kind;

// The four marks are '-', '/', ':' and '_'. The empty name passes too, while a space, '.', quotes
// and backslashes fail.
TEST(EventName, LettersAndNumbersOfEveryScriptAndFourMarks) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"my-app:event/1_x", true},
      {"événement", true},
      {"Ereignis_ÄÖÜß", true},
      {"γεγονός", true},
      {"событие", true},
      {"事件", true},
      {"حدث٣", true},          // Arabic letters and an Arabic-Indic digit
      {"x²½Ⅻ", true},          // other numbers: superscript, fraction, Roman numeral
      {"shell://resize", true},
      {"my event", false},
      {"tab\there", false},
      {"it's", false},
      {"a.b", false},
      {"a\"b", false},
      {"a\\b", false},
      {"emoji😀", false},
      {"a\u2028b", false},     // line separator
      {"\xff", false},         // not UTF-8
      {"a\xC0\xAF", false},    // overlong "/"
      {"\xED\xA0\x80", false}, // a surrogate
      {"\xE4\xBA", false},      // cut short
      {"\xF4\x90\x80\x80", false}, // above U+10FFFF
      {"𝔘𝟙", true},           // outside the first plane: a letter and a digit
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
}

TEST(EventTarget, ReadsEveryKindAndRefusesMalformedOnes) {
  EXPECT_EQ(event_target_from_json({{"kind", "Any"}}).value(), EventTarget::any());
  // App has no label: the one given is dropped, so the result equals a target with an empty label.
  EXPECT_EQ(event_target_from_json({{"kind", "App"}, {"label", "ignored"}}).value(), (EventTarget{Kind::App, ""}));
  for (auto [name, kind] : {std::pair{"AnyLabel", Kind::AnyLabel}, std::pair{"Window", Kind::Window},
                            std::pair{"Webview", Kind::Webview}, std::pair{"WebviewWindow", Kind::WebviewWindow}}) {
    auto target = event_target_from_json({{"kind", name}, {"label", "main"}});
    ASSERT_TRUE(target) << name;
    EXPECT_EQ(target.value(), EventTarget::with_label(kind, "main"));
    // Writing the target out and reading it back must give the same target, so both directions
    // have to agree on the field names and on the spelling of each kind.
    EXPECT_EQ(event_target_from_json(event_target_to_json(target.value())).value(), target.value());
  }
  struct Bad {
    json value;
    const char* error;
  };
  // Variant names are matched with their case, so `any` is refused though `Any` is read. Messages
  // are compared whole, so a change of wording, even of a backquote, fails here.
  const Bad bad[] = {
      {json::object(), "missing field `kind`"},
      {{{"kind", "Window"}}, "missing field `label`"},
      {{{"kind", "Window"}, {"label", 3}}, "invalid type: 3, expected a string"},
      {{{"kind", "any"}}, "unknown variant `any`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                          "`WebviewWindow`"},
      {"main", "invalid type: string \"main\", expected internally tagged enum EventTarget"},
      {json::array(), "invalid type: sequence, expected internally tagged enum EventTarget"},
  };
  for (const auto& b : bad) {
    auto target = event_target_from_json(b.value);
    ASSERT_FALSE(target) << b.value;
    EXPECT_EQ(target.error(), b.error);
  }
}

// EmitTo a Window and WindowRule look alike but differ for the same label: the first reaches
// AnyLabel and misses WebviewWindow, the second reaches WebviewWindow and misses AnyLabel.
// Swapping one for the other changes who hears the event.
TEST(EventTarget, WhichListenersADeliveryReaches) {
  const EventTarget any = EventTarget::any();
  const EventTarget app{Kind::App, ""};
  auto labelled = [](Kind kind, const char* label) { return EventTarget::with_label(kind, label); };
  struct Case {
    DeliveryRule rule;
    EventTarget listener;
    bool reached;
  };
  const Case cases[] = {
      // emit, and emit_to Any: everyone.
      {EmitTo{any}, app, true},
      {EmitTo{any}, labelled(Kind::Window, "other"), true},
      // A listener for Any hears everything.
      {EmitTo{app}, any, true},
      {WindowRule{"main"}, any, true},
      {LabelRule{"main"}, any, true},
      // emit_to AnyLabel{L}: every labelled listener with L.
      {EmitTo{labelled(Kind::AnyLabel, "main")}, labelled(Kind::AnyLabel, "main"), true},
      {EmitTo{labelled(Kind::AnyLabel, "main")}, labelled(Kind::Window, "main"), true},
      {EmitTo{labelled(Kind::AnyLabel, "main")}, labelled(Kind::Webview, "main"), true},
      {EmitTo{labelled(Kind::AnyLabel, "main")}, labelled(Kind::WebviewWindow, "main"), true},
      {EmitTo{labelled(Kind::AnyLabel, "main")}, labelled(Kind::Window, "other"), false},
      {EmitTo{labelled(Kind::AnyLabel, "main")}, app, false},
      // emit_to Window/Webview/WebviewWindow{L}: AnyLabel{L} or the same kind with L.
      {EmitTo{labelled(Kind::Window, "main")}, labelled(Kind::AnyLabel, "main"), true},
      {EmitTo{labelled(Kind::Window, "main")}, labelled(Kind::Window, "main"), true},
      {EmitTo{labelled(Kind::Window, "main")}, labelled(Kind::Webview, "main"), false},
      {EmitTo{labelled(Kind::Window, "main")}, labelled(Kind::WebviewWindow, "main"), false},
      {EmitTo{labelled(Kind::Webview, "main")}, labelled(Kind::Webview, "main"), true},
      {EmitTo{labelled(Kind::Webview, "main")}, labelled(Kind::Window, "main"), false},
      {EmitTo{labelled(Kind::WebviewWindow, "main")}, labelled(Kind::WebviewWindow, "main"), true},
      {EmitTo{labelled(Kind::WebviewWindow, "main")}, labelled(Kind::AnyLabel, "other"), false},
      // emit_to App: App listeners (and Any).
      {EmitTo{app}, app, true},
      {EmitTo{app}, labelled(Kind::AnyLabel, "main"), false},
      // The window rule: Window or WebviewWindow with the window's label.
      {WindowRule{"main"}, labelled(Kind::Window, "main"), true},
      {WindowRule{"main"}, labelled(Kind::WebviewWindow, "main"), true},
      {WindowRule{"main"}, labelled(Kind::AnyLabel, "main"), false},
      {WindowRule{"main"}, labelled(Kind::Webview, "main"), false},
      {WindowRule{"main"}, labelled(Kind::Window, "other"), false},
      {WindowRule{"main"}, app, false},
      // The label rule: any labelled target with the label.
      {LabelRule{"main"}, labelled(Kind::AnyLabel, "main"), true},
      {LabelRule{"main"}, labelled(Kind::Webview, "main"), true},
      {LabelRule{"main"}, labelled(Kind::Window, "main"), true},
      {LabelRule{"main"}, labelled(Kind::Window, "other"), false},
      {LabelRule{"main"}, app, false},
      // Everyone.
      {Everyone{}, app, true},
      {Everyone{}, labelled(Kind::Window, "other"), true},
  };
  // The index in the message counts from 0 in table order, so "case 3" is the WindowRule delivery
  // to a listener for Any.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(delivery_reaches(cases[i].rule, cases[i].listener), cases[i].reached) << "case " << i;
  }
}

// One call of the sink, kept so that a test can check where a script was sent as well as what it
// says.
struct Evaluated {
  std::string label;
  std::optional<shell::DocumentId> document;
  std::string script;
};

class EventBusTest : public testing::Test {
 protected:
  EventBusTest() {
    bus.set_sink([this](const std::string& label, std::optional<shell::DocumentId> document, std::string script) {
      // The lock ends when the sink returns. A native listener in a later test locks the same
      // non-recursive mutex during deliver, so it must not be called while the sink is still
      // running.
      std::lock_guard lock(mutex);
      evaluated.push_back({label, document, std::move(script)});
    });
  }
  // Empties the record as it returns it, so each call gives just the scripts since the one before.
  // Calls made right after listen throw away the scripts that define listeners, which would
  // otherwise pass for deliveries.
  std::vector<Evaluated> take() {
    std::lock_guard lock(mutex);
    return std::exchange(evaluated, {});
  }
  EventBus bus;
  std::mutex mutex;
  std::vector<Evaluated> evaluated;
};

TEST_F(EventBusTest, SubscriptionsAreKeptPerWebViewAndNameInOrder) {
  auto a = bus.listen("main", 1, "e", EventTarget::any(), 100);
  auto b = bus.listen("main", 1, "e", EventTarget::with_label(Kind::Window, "main"), 101);
  auto c = bus.listen("other", 1, "e", EventTarget::any(), 102);
  auto d = bus.listen("main", 1, "f", EventTarget::any(), 103);
  // Identifiers come from one growing sequence, not one per list: c belongs to another web view
  // and d to another event, yet both continue the order.
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  EXPECT_EQ(bus.subscriptions("main", "e"),
            (std::vector<Subscription>{{a, EventTarget::any()}, {b, EventTarget::with_label(Kind::Window, "main")}}));

  // Each listen defines the listener in the calling document.
  auto scripts = take();
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0].label, "main");
  EXPECT_EQ(scripts[0].document, shell::DocumentId{1});
  // 100 is the page's handler passed to the first listen. The identifier that listen returns is a
  // separate number, used for unlisten and deliveries.
  EXPECT_NE(scripts[0].script.find("\"handlerId\":100"), std::string::npos);

  // Removal goes by web view, name and identifier together. The subscription left behind keeps its
  // own identifier and is not renumbered.
  bus.unlisten("main", "e", a);
  bus.unlisten("main", "e", 999999);  // unknown: nothing happens
  EXPECT_EQ(bus.subscriptions("main", "e"), (std::vector<Subscription>{{b, EventTarget::with_label(Kind::Window, "main")}}));
  // Dropping a web view clears its lists for both names, "e" and "f", while the list of "other"
  // under the same name stays.
  bus.drop_webview("main");
  EXPECT_TRUE(bus.subscriptions("main", "e").empty());
  EXPECT_TRUE(bus.subscriptions("main", "f").empty());
  EXPECT_EQ(bus.subscriptions("other", "e").size(), 1u);
}

// WindowRule{"main"} matches a as Any and c as Window "main", but not the App listener between
// them. The listener's target decides, not the web view it lives in: "side" gets a script for d,
// while "idle" gets none.
TEST_F(EventBusTest, OneScriptPerWebViewWithEveryMatchingIdentifierThenNativeListeners) {
  auto a = bus.listen("main", 1, "e", EventTarget::any(), 1);
  bus.listen("main", 1, "e", EventTarget{Kind::App, ""}, 2);
  auto c = bus.listen("main", 1, "e", EventTarget::with_label(Kind::Window, "main"), 3);
  auto d = bus.listen("side", 1, "e", EventTarget::with_label(Kind::WebviewWindow, "main"), 4);
  bus.listen("idle", 1, "e", EventTarget::with_label(Kind::Webview, "idle"), 5);
  std::vector<std::string> order;
  bus.listen_native("e", EventTarget::any(), [&](const std::string& payload) {
    // The pages have their scripts before native listeners run.
    std::lock_guard lock(mutex);
    order.push_back("native " + payload + " after " + std::to_string(evaluated.size()) + " scripts");
  });
  // Without this the native listener would count the scripts of the listens above along with the
  // two deliveries.
  take();

  bus.deliver("e", json{{"width", 800}, {"height", 600}}, WindowRule{"main"});
  auto scripts = take();
  ASSERT_EQ(scripts.size(), 2u);
  // Keyed by label, so the test does not depend on which web view is served first.
  std::map<std::string, std::string> by_label;
  for (auto& s : scripts) by_label[s.label] = s.script;
  // json sorts its members by key, so height comes first in the text although width was written
  // first.
  EXPECT_EQ(by_label["main"], delivery_script("e", "{\"height\":600,\"width\":800}", {a, c}));
  EXPECT_EQ(by_label["side"], delivery_script("e", "{\"height\":600,\"width\":800}", {d}));
  EXPECT_EQ(order, std::vector<std::string>{"native {\"height\":600,\"width\":800} after 2 scripts"});

  // Nobody listens to this name, so even a rule for everyone produces no script.
  bus.deliver("unheard", nullptr, Everyone{});
  EXPECT_TRUE(take().empty());
}

// A run grows only while each identifier is one more than the last, and the given order is kept,
// not sorted: {3, 2, 1} stays three entries, and {7, 1, 2, 3, 9} gives "7,1-3,9".
TEST(DeliveryScript, IdentifiersAsRunsInTheirOrder) {
  // Adding one to the largest 32-bit value wraps to 0, so comparing with last + 1 alone would join
  // kMax and 0. The run has to break there: {kMax, 0, 1} gives "4294967295,0-1".
  constexpr std::uint32_t kMax = UINT32_MAX;
  const std::vector<std::pair<std::vector<std::uint32_t>, std::string>> cases = {
      {{}, ""},
      {{5}, "5"},
      {{1, 2, 3}, "1-3"},
      {{3, 2, 1}, "3,2,1"},
      {{1, 2, 4, 5, 7}, "1-2,4-5,7"},
      {{7, 1, 2, 3, 9}, "7,1-3,9"},
      {{kMax - 1, kMax}, "4294967294-4294967295"},
      {{kMax, 0, 1}, "4294967295,0-1"},
  };
  for (const auto& [ids, text] : cases) EXPECT_EQ(compact_ids(ids), text) << text;
  // The payload goes in as bare JSON text, which the page reads as an object literal, while the
  // identifiers are one quoted string.
  EXPECT_EQ(delivery_script("a:b", "{\"n\":1}", {4, 5, 6, 9}),
            "window.__SHELL_INTERNALS__.native.event({\"event\":\"a:b\",\"payload\":{\"n\":1},\"ids\":\"4-6,9\"})");
}

// An event for every listener reuses the identifiers' text it wrote before;
// each listen and unlisten of the name must show in the next delivery.
TEST_F(EventBusTest, EveryListenerDeliveriesFollowEachChangeOfTheList) {
  // Delivers once and returns the scripts by label. A web view that got no script has no entry,
  // which the last checks of this test rely on.
  auto ids_of = [&](const DeliveryRule& rule) {
    bus.deliver("e", 1, rule);
    std::map<std::string, std::string> by_label;
    for (auto& s : take()) by_label[s.label] = s.script;
    return by_label;
  };
  // The "1" here is the text of the payload 1 that ids_of delivers, so the two must change
  // together.
  auto script = [](std::vector<std::uint32_t> ids) { return delivery_script("e", "1", ids); };
  const DeliveryRule to_any = EmitTo{EventTarget::any()};
  auto a = bus.listen("main", 1, "e", EventTarget::any(), 1);
  auto b = bus.listen("main", 1, "e", EventTarget::with_label(Kind::Window, "x"), 2);
  auto c = bus.listen("main", 1, "e", EventTarget{Kind::App, ""}, 3);
  take();
  // Both rules reach every listener, so even the one for Window "x" is included. The second
  // delivery follows with no change to the list and must give the same identifiers.
  EXPECT_EQ(ids_of(Everyone{})["main"], script({a, b, c}));
  EXPECT_EQ(ids_of(to_any)["main"], script({a, b, c}));
  bus.unlisten("main", "e", b);
  EXPECT_EQ(ids_of(to_any)["main"], script({a, c}));
  auto d = bus.listen("main", 1, "e", EventTarget::any(), 4);
  auto other = bus.listen("side", 1, "e", EventTarget::any(), 5);
  take();
  auto both = ids_of(Everyone{});
  // The new subscription joins at the end and the place of b is not filled: "main" has {a, c, d},
  // while "side" has a text of its own.
  EXPECT_EQ(both["main"], script({a, c, d}));
  EXPECT_EQ(both["side"], script({other}));
  // A rule that picks still picks from the current list.
  EXPECT_EQ(ids_of(EmitTo{EventTarget{Kind::App, ""}})["main"], script({a, c, d}));
  // c listens for App, which a window rule does not reach. The emit to App above reached a and d
  // as well, because they listen for Any.
  EXPECT_EQ(ids_of(WindowRule{"main"})["main"], script({a, d}));
  bus.unlisten("main", "e", a);
  bus.unlisten("main", "e", c);
  bus.unlisten("main", "e", d);
  // A list that has become empty gives no script at all, rather than one with empty `ids`.
  EXPECT_EQ(ids_of(Everyone{}).count("main"), 0u);
  bus.drop_webview("side");
  EXPECT_TRUE(ids_of(to_any).empty());
}

// The question is answered from the targets, not from the web view that subscribed: "side"
// listening for Window "main" holds "main" and not itself. Any and AnyLabel do not count, even
// when the label matches.
TEST_F(EventBusTest, OnlyATargetNamingTheWindowHoldsItsCloseRequest) {
  bus.listen("main", 1, reserved::kCloseRequested, EventTarget::any(), 1);
  bus.listen("main", 1, reserved::kCloseRequested, EventTarget::with_label(Kind::AnyLabel, "main"), 2);
  EXPECT_FALSE(bus.page_handles_close("main"));
  auto held = bus.listen("side", 1, reserved::kCloseRequested, EventTarget::with_label(Kind::Window, "main"), 3);
  EXPECT_TRUE(bus.page_handles_close("main"));
  EXPECT_FALSE(bus.page_handles_close("side"));
  bus.unlisten("side", reserved::kCloseRequested, held);
  EXPECT_FALSE(bus.page_handles_close("main"));
  // WebviewWindow counts like Window, the same two kinds that WindowRule reaches.
  bus.listen("main", 1, reserved::kCloseRequested, EventTarget::with_label(Kind::WebviewWindow, "main"), 4);
  EXPECT_TRUE(bus.page_handles_close("main"));
}

// A subscription belongs to the document that made it: the next document
// in the web view (another origin after a navigation, or the same page
// reloaded) hears nothing of it, and a delivery goes only to the document
// that subscribed.
TEST_F(EventBusTest, SubscriptionsBelongToTheDocumentThatMadeThem) {
  bus.document_committed("main", 1);
  auto first = bus.listen("main", 1, reserved::kResize, EventTarget::with_label(Kind::Window, "main"), 1);
  bus.listen("main", 1, reserved::kCloseRequested, EventTarget::with_label(Kind::Window, "main"), 2);
  // No commit was announced for "side". The listen alone sets the document its subscriptions
  // belong to, as the delivery below shows.
  auto side = bus.listen("side", 1, reserved::kResize, EventTarget::any(), 3);
  EXPECT_TRUE(bus.page_handles_close("main"));
  take();
  bus.deliver(reserved::kResize, json{{"width", 1}, {"height", 2}}, WindowRule{"main"});
  auto delivered = take();
  ASSERT_EQ(delivered.size(), 2u);
  for (const auto& d : delivered) ASSERT_EQ(d.document, shell::DocumentId{1}) << d.label;

  // Document 2 commits in "main": its subscriptions and its hold on the
  // close request are gone; "side" keeps its own.
  bus.document_committed("main", 2);
  EXPECT_TRUE(bus.subscriptions("main", reserved::kResize).empty());
  EXPECT_FALSE(bus.page_handles_close("main"));
  // Document numbers are compared within one web view: document 2 in "main" says nothing about
  // document 1 in "side".
  EXPECT_EQ(bus.subscriptions("side", reserved::kResize).size(), 1u);
  bus.deliver(reserved::kResize, json{{"width", 1}, {"height", 2}}, WindowRule{"main"});
  delivered = take();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].label, "side");
  // The closing quote is part of the search, so the identifier must stand alone. A list or run
  // starting with it, such as "7,9" or "7-8" for 7, would not match.
  EXPECT_NE(delivered[0].script.find("\"ids\":\"" + std::to_string(side) + "\""), std::string::npos);

  // A late listen of the old document records nothing and defines nothing;
  // the new document's listen is delivered once, in that document.
  bus.listen("main", 1, reserved::kResize, EventTarget::any(), 4);
  EXPECT_TRUE(bus.subscriptions("main", reserved::kResize).empty());
  EXPECT_TRUE(take().empty());
  auto second = bus.listen("main", 2, reserved::kResize, EventTarget::any(), 5);
  // The sequence goes on after a document is replaced, so the identifier of a dropped subscription
  // cannot name the new one.
  EXPECT_GT(second, first);
  take();
  bus.deliver(reserved::kResize, json{{"width", 3}, {"height", 4}}, WindowRule{"main"});
  delivered = take();
  // One script is for the new listener in "main", the other for the one in "side", which listens
  // for Any and so hears the window rule too.
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].label, "main");
  EXPECT_EQ(delivered[0].document, shell::DocumentId{2});
  EXPECT_NE(delivered[0].script.find("\"ids\":\"" + std::to_string(second) + "\""), std::string::npos);

  // A listen from a document whose commit was not announced yet starts its
  // list afresh; an announcement of an older commit changes nothing.
  bus.listen("main", 3, reserved::kMove, EventTarget::any(), 6);
  // The listen was for kMove, yet the kResize list is gone: a newer document clears the whole web
  // view, not just the name it listens to.
  EXPECT_TRUE(bus.subscriptions("main", reserved::kResize).empty());
  EXPECT_EQ(bus.subscriptions("main", reserved::kMove).size(), 1u);
  // This announcement arrives after document 3 has already subscribed. Clearing the lists at every
  // commit, without comparing numbers, would lose that listener.
  bus.document_committed("main", 3);
  bus.document_committed("main", 2);
  EXPECT_EQ(bus.subscriptions("main", reserved::kMove).size(), 1u);
}

// Payloads with a documented member order keep it in the text pages read.
TEST_F(EventBusTest, OrderedPayloadsKeepTheirMemberOrder) {
  bus.listen("main", 1, "e", EventTarget::any(), 1);
  take();
  // ordered_json keeps the order of insertion while json sorts by key, so the same members come
  // out in two orders. Converting the payload to json before writing its text would lose the first
  // one.
  bus.deliver("e", nlohmann::ordered_json{{"width", 900}, {"height", 700}}, Everyone{});
  bus.deliver("e", json{{"width", 900}, {"height", 700}}, Everyone{});
  auto delivered = take();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_NE(delivered[0].script.find("\"payload\":{\"width\":900,\"height\":700}"), std::string::npos)
      << delivered[0].script;
  EXPECT_NE(delivered[1].script.find("\"payload\":{\"height\":700,\"width\":900}"), std::string::npos)
      << delivered[1].script;
}

TEST_F(EventBusTest, IdentifiersStayUniqueAcrossThreads) {
  std::vector<std::uint32_t> ids[4];
  std::vector<std::thread> threads;
  // Each thread appends to its own vector, so the bus is all they share and the lists need no
  // lock. They are read only after the joins.
  for (auto& list : ids) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) list.push_back(bus.listen_native("e", EventTarget::any(), [](const auto&) {}));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::uint32_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // Four threads with 500 listens each: one repeated identifier would leave the set smaller than
  // 2000.
  EXPECT_EQ(all.size(), 2000u);
}

// The two errors mark two stages. A value that is not a string or lacks the prefix is an "invalid
// channel string"; with the prefix, the rest must be a whole unsigned 32-bit number. A leading '+'
// is allowed, but a minus, a trailing space, no digits or 4294967296 is an "invalid channel ID".
TEST(ChannelArgument, ReadsTheCallbackIdentifier) {
  struct Case {
    json value;
    std::optional<std::uint32_t> id;
    const char* error;
  };
  const Case cases[] = {
      {"__CHANNEL__:12", 12, ""},
      {"__CHANNEL__:+12", 12, ""},
      {"__CHANNEL__:4294967295", 4294967295u, ""},
      {"__CHANNEL__:4294967296", std::nullopt, "invalid channel ID"},
      {"__CHANNEL__:x", std::nullopt, "invalid channel ID"},
      {"__CHANNEL__:", std::nullopt, "invalid channel ID"},
      {"__CHANNEL__:-1", std::nullopt, "invalid channel ID"},
      {"__CHANNEL__:1 ", std::nullopt, "invalid channel ID"},
      {"channel:12", std::nullopt, "invalid channel string"},
      {"x", std::nullopt, "invalid channel string"},
      {12, std::nullopt, "invalid channel string"},
  };
  for (const auto& c : cases) {
    auto id = parse_channel_argument(c.value);
    if (c.id) {
      ASSERT_TRUE(id) << c.value;
      EXPECT_EQ(*id, *c.id);
    } else {
      ASSERT_FALSE(id) << c.value;
      EXPECT_EQ(id.error(), c.error) << c.value;
    }
  }
}

// The five messages take indexes 0 to 4 in the order sent, whichever copy sends them and however
// the body travels. The end message then carries 5, the number of messages before it.
TEST(PageChannel, IndexesInlineOrFetchedBodiesAndEndsWithTheCount) {
  // Shared with the hub, so the test can look up the bodies that the scripts only refer to.
  auto queue = std::make_shared<ChannelDataQueue>();
  ChannelHub hub(queue);
  std::vector<Evaluated> out;
  hub.set_sink([&](const std::string& label, std::optional<shell::DocumentId> document, std::string script) {
    out.push_back({label, document, std::move(script)});
  });
  {
    // The inner scope ends both handles. The end message goes out with the last of them, so the
    // checks on six scripts must come after the closing brace.
    Channel channel = hub.open("main", 3, 77);
    Channel copy = channel;
    EXPECT_EQ(channel.id(), 77u);
    // Only the length matters here: a string of spaces is no JSON value, yet it still goes out as
    // a message.
    channel.send_json(std::string(8191, ' '));       // at the inline limit
    channel.send_json(std::string(8192, ' '));       // one more: fetched
    copy.send_raw(std::string(1023, 'r'));           // raw at its limit
    copy.send_raw(std::string(1024, 'r'));           // fetched
    channel.send(json{{"done", true}});
    EXPECT_EQ(out.size(), 5u) << "no end while a copy is held";
  }
  ASSERT_EQ(out.size(), 6u);
  for (const auto& e : out) {
    EXPECT_EQ(e.label, "main");
    EXPECT_EQ(e.document, shell::DocumentId{3});
  }
  auto inline_json = [](const std::string& s) { return s.starts_with("window.__SHELL_INTERNALS__.runCallback(77, { message: "); };
  // data_id names a body in the queue and index the message's place in the channel. Inline
  // messages use no data_id, so the two drift apart: the second message has data_id 0 and index 1,
  // the fourth data_id 1 and index 3.
  auto fetched = [](const std::string& s, int data_id, int index, bool raw = false) {
    // A raw body that reaches the page as an array of numbers is turned into a buffer first; any
    // other response is passed on as it is.
    std::string message = raw ? "(Array.isArray(response) ? new Uint8Array(response).buffer : response)" : "response";
    return s.find("'Shell-Channel-Id': '" + std::to_string(data_id) + "'") != std::string::npos &&
           s.ends_with("runCallback(77, { message: " + message + ", index: " + std::to_string(index) +
                       " })).catch(console.error)");
  };
  EXPECT_TRUE(inline_json(out[0].script) && out[0].script.ends_with(", index: 0 })"));
  EXPECT_TRUE(fetched(out[1].script, 0, 1)) << out[1].script;
  // Inline raw bytes are written as decimal numbers, and 'r' is 114.
  EXPECT_TRUE(out[2].script.find("new Uint8Array([114,") != std::string::npos && out[2].script.ends_with(", index: 2 })"));
  EXPECT_TRUE(fetched(out[3].script, 1, 3, true)) << out[3].script;
  EXPECT_EQ(out[4].script, "window.__SHELL_INTERNALS__.runCallback(77, { message: {\"done\":true}, index: 4 })");
  EXPECT_EQ(out[5].script, "window.__SHELL_INTERNALS__.runCallback(77, { end: true, index: 5 })");
  // The scripts were recorded but not run, so nothing has fetched the two bodies and they still
  // wait under label, document and data_id.
  EXPECT_EQ(queue->take("main", 3, 0)->data.size(), 8192u);
  EXPECT_EQ(queue->take("main", 3, 1)->data.size(), 1024u);
}

}  // namespace
}  // namespace halvo::bridge

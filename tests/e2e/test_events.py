"""Events and channels seen from a real page of the program, over the
page API: subscriptions, emits to every target kind, the page's listener
table, and channels sending in order through both the inline and the fetch
path."""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from test_bridge import PageTest  # noqa: E402

NAME_RULE = ("invalid args `event` for command `listen`: Event name must include only alphanumeric "
             "characters, `-`, `/`, `:` and `_`.")


class EventsTest(PageTest):
    page = "events.html"

    def test_listen_emit_unlisten_and_once(self):
        trip = self.report["roundTrip"]
        self.assertEqual(len(trip["seen"]), 1, trip)
        event = trip["seen"][0]
        self.assertEqual(event["event"], "my-app:event/1_x")
        self.assertEqual(event["payload"], {"n": 1})
        self.assertIsInstance(event["id"], int)
        self.assertEqual(trip["onceSeen"], ["first"])

    def test_event_names_follow_the_character_rule(self):
        names = self.report["names"]
        for ok in ("empty", "typical", "accented", "greek", "cjk", "arabicDigits"):
            self.assertEqual(names[ok], "ok", ok)
        for bad in ("space", "quote", "dot"):
            self.assertEqual(names[bad], NAME_RULE, bad)

    def test_each_emit_reaches_the_listeners_its_target_names(self):
        delivered = self.report["targets"]["delivered"]
        labelled = ["anyLabel", "webview", "webviewWindow", "window"]
        everyone = sorted(["any", "app", "otherWindow"] + labelled)
        self.assertEqual(delivered["emit"], everyone)
        self.assertEqual(delivered["toAny"], everyone)
        self.assertEqual(delivered["toLabelText"], sorted(["any"] + labelled))
        self.assertEqual(delivered["toWindow"], ["any", "anyLabel", "window"])
        self.assertEqual(delivered["toWebview"], ["any", "anyLabel", "webview"])
        self.assertEqual(delivered["toWebviewWindow"], ["any", "anyLabel", "webviewWindow"])
        self.assertEqual(delivered["toApp"], ["any", "app"])
        self.assertEqual(delivered["toOther"], ["any", "otherWindow"])
        # Each handler gets the identifier of its own subscription.
        ids = self.report["targets"]["ids"]["emit"]
        self.assertEqual(len(set(ids)), len(ids))

    def test_malformed_targets_are_argument_errors(self):
        bad = self.report["targets"]["bad"]
        prefix = "invalid args `target` for command `emit_to`: "
        self.assertEqual(bad["noKind"], prefix + "missing field `kind`")
        self.assertEqual(bad["unknown"], prefix + "unknown variant `Everywhere`, expected one of `Any`, "
                         "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`")
        self.assertEqual(bad["noLabel"], prefix + "missing field `label`")
        self.assertTrue(bad["text"].startswith(prefix + "invalid type: 5"), bad["text"])

    def test_many_listeners_run_once_each_in_subscription_order(self):
        order = self.report["order"]
        expected = [i for i in range(40) if i != 20]
        self.assertEqual([i for i, _ in order["seen"]], expected)
        # Each with its own subscription's identifier; the listener that is
        # gone keeps its entry in the table.
        self.assertEqual([event_id for _, event_id in order["seen"]],
                         [event_id for k, event_id in enumerate(sorted(order["ids"])) if k != 20])
        self.assertEqual(len(order["ids"]), 40)
        # Called by the page: an array in its own order; text that is not an
        # identifier list delivers what it could read before the fault.
        self.assertEqual(order["direct"][0], [1, 0])
        self.assertEqual(order["direct"][1:], [[], [], [], [], [], [], [], [2, 3]])

    def test_the_listener_table_is_read_only_where_it_must_be(self):
        table = self.report["table"]
        self.assertIsNone(table["topPrototype"])
        self.assertEqual(table["top"], [False, False, False])
        self.assertEqual(table["perName"], [False, False, False])
        self.assertEqual(table["entry"], [False, True])
        self.assertEqual(table["entryTarget"], {"kind": "Any"})
        self.assertTrue(table["handlerIsNumber"])
        self.assertEqual(table["pluginInternals"], "function")

    def test_reserved_names(self):
        names = self.report["shellEvent"]
        self.assertEqual(names["WINDOW_RESIZED"], "shell://resize")
        self.assertEqual(names["WINDOW_SCALE_FACTOR_CHANGED"], "shell://scale-change")
        self.assertEqual(names["DRAG_DROP"], "shell://drag-drop")
        self.assertEqual(len(names), 16)

    def test_messages_arrive_in_order_and_the_channel_ends(self):
        ordered = self.report["channels"]["ordered"]
        self.assertEqual(ordered["received"], [{"json": 8}, {"json": 199998}, {"json": 8}])
        self.assertTrue(ordered["ended"], "the channel's callback is gone after its end")
        self.assertRegex(ordered["text"], r"^__CHANNEL__:\d+$")

    def test_inline_and_fetched_sizes_arrive_whole(self):
        limits = self.report["channels"]["limits"]
        self.assertEqual(limits["received"], [{"json": 8189}, {"json": 8190}, {"raw": 1023, "last": 1022 & 0xFF},
                                              {"raw": 1024, "last": 1023 & 0xFF}])
        self.assertTrue(limits["ended"])

    def test_channel_arguments_and_fetches_are_checked(self):
        channels = self.report["channels"]
        prefix = "invalid args `channel` for command `test_channel`: "
        self.assertEqual(channels["bad"]["noPrefix"], prefix + "invalid channel string")
        self.assertEqual(channels["bad"]["notNumber"], prefix + "invalid channel ID")
        self.assertEqual(channels["bad"]["tooBig"], prefix + "invalid channel ID")
        self.assertEqual(channels["bad"]["plus"], "ok")
        self.assertEqual(channels["fetchedAgain"], {"ok": False, "error": "data not found"})

    def test_a_callback_that_throws_breaks_nothing_else(self):
        thrown = self.report["throwingCallback"]
        self.assertEqual(len(thrown["errors"]), 1, thrown)
        self.assertIn(thrown["errors"][0], ("thrown by the page's callback", "Script error."))
        self.assertEqual(thrown["seen"], [7, 8])
        self.assertEqual(thrown["after"], {"ok": True})

    def test_a_listener_that_throws_keeps_the_event_from_no_other(self):
        thrown = self.report["throwingListeners"]
        self.assertEqual(thrown["seen"], [0, 1, 2, 3, 4])
        self.assertEqual(len(thrown["errors"]), 3, thrown)
        for error, i in zip(thrown["errors"], (0, 2, 4)):
            self.assertIn(error, (f"listener {i}", "Script error."))

    def test_junk_given_to_the_programs_own_entries_breaks_nothing(self):
        junk = self.report["junkEntries"]
        # answer(undefined), answer(null), event(undefined), event(null) and
        # an event without identifiers fail inside the entry, one page error
        # each; the rest find nothing to run.
        self.assertEqual(junk, {"threw": 0, "errorCount": 5, "seen": [6], "replaced": False, "after": {"ok": True}})


class EventsOverMessagesTest(EventsTest):
    """The same page with the ipc scheme refused: every call, and every
    channel fetch, takes the message wire."""
    policy = "connect-src 'self'"


if __name__ == "__main__":
    unittest.main()

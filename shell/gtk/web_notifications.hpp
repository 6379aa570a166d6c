#pragma once
// The pages' web notifications (`new Notification(...)`) on the desktop's
// notification service, and which origins may show them.
#include <webkit2/webkit2.h>

#include <string>

namespace halvo::shell::gtk {

// Whether this build grants the front-end's origin notifications from the
// start (the CMake option HALVO_GRANT_NOTIFICATIONS); without it the page
// asks through the engine's permission request like any other.
bool app_notifications_granted_by_build();

// Grants `app_origin` (as the engine writes origins) notifications in
// `context`, now and for every web process the context starts later, when
// `grant` holds and the origin is not empty. Once per context; later calls
// change nothing.
void grant_app_notifications(WebKitWebContext* context, const std::string& app_origin, bool grant);

// Routes `view`'s notifications to the desktop: a tag replaces the notice
// of the same tag, the page's close() closes it, a click on it presents the
// view's window and fires the page's `click`; a notice the desktop cannot
// show fires the page's `error` (through notification_errors.js). Where the
// view's context grants the front-end notifications, the view's requests
// for the notification permission are answered here, before any other
// handler sees them: yes for the front-end's document, no for any other.
// Elsewhere they are left to the program's permission prompt.
void route_web_notifications(WebKitWebView* view);

}  // namespace halvo::shell::gtk

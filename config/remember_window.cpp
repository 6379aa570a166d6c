/*
 * Answers from a build-time macro that falls back to 1 when undefined.
 */
#include "config/remember_window.hpp"

#ifndef HALVO_REMEMBER_WINDOW
#define HALVO_REMEMBER_WINDOW 1
#endif

namespace halvo::config {

bool window_remembered_by_build() { return HALVO_REMEMBER_WINDOW != 0; }

}  // namespace halvo::config

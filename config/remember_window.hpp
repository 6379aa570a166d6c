#pragma once
// Whether the main window comes back where it was at the last run, fixed at
// build time (HALVO_REMEMBER_WINDOW); when not, every start opens the
// configured window.
namespace halvo::config {

bool window_remembered_by_build();

}  // namespace halvo::config

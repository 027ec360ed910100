// What the client-target part of the app does at start: it gives sign-out
// its two clean-ups (the retired import files and the client configurations)
// and runs the retired-import clean-up once, whatever its outcome.
#pragma once

namespace tollvane::desktop::targets {

void setup_targets();

}  // namespace tollvane::desktop::targets

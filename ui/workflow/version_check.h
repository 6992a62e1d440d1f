// The start-up version check: reads the version text that the maker
// publishes, shows the upgrade notice when it is not exactly this program's
// version, and adds the text to the window caption.
//
// The check runs once, on the UI thread, before the main window is shown, so
// every wait in it is bounded. It owns nothing; the caller supplies the
// reader, so that tests can serve any body.
#ifndef MORVELLIN_UI_WORKFLOW_VERSION_CHECK_H_
#define MORVELLIN_UI_WORKFLOW_VERSION_CHECK_H_

#include <cstddef>
#include <functional>
#include <string_view>

#include "lookup/page_fetch.h"
#include "lookup/text.h"
#include "ui/workflow/toolkit.h"

namespace morvellin {

// This program's version, as the published text must spell it.
inline constexpr std::string_view kProgramVersion = "V1.0";

// How long the version request may take to connect, and to wait for data,
// and how long it may take in all, before start-up goes on without it.
inline constexpr long kVersionConnectTimeoutSeconds = 10;
inline constexpr long kVersionIdleTimeoutSeconds = 10;
inline constexpr long kVersionTotalTimeoutSeconds = 20;
// A version text is a few bytes; anything past this is not read.
inline constexpr size_t kVersionMaxBodyBytes = 64 * 1024;
// The published text goes into the caption up to this many characters, so
// that no text can make a title the window system refuses.
inline constexpr size_t kCaptionVersionCharacters = 64;

// The request options of the version check: the shared cookie store (may be
// null), the time limits and the body limit above.
FetchOptions PublishedVersionOptions(CookieStore* cookies);

// The bytes of the published version file, at most options.max_body_bytes of
// them; empty when nothing could be read. Ends with what arrived once
// options.total_timeout_seconds have passed, however slowly the server sends.
Bytes ReadPublishedVersion(const FetchOptions& options);

// Reads the published version through `read`, shows the upgrade notice when
// it differs from kProgramVersion in any byte (an empty text differs too),
// then sets the window caption to the current caption, the published text
// (cut to kCaptionVersionCharacters) and the caption suffix.
void CheckPublishedVersion(Toolkit& toolkit, const std::function<Bytes()>& read);

// The first `characters` characters of GBK `text`; a double-byte character
// is never split.
Text FirstCharacters(std::string_view text, size_t characters);

}  // namespace morvellin

#endif  // MORVELLIN_UI_WORKFLOW_VERSION_CHECK_H_

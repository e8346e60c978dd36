// How a large raw command reply reaches one of our pages without being streamed through the
// app scheme (whose responses WebKitGTK reads 8 KiB per main-loop turn: about 270 ms for a
// 3840 × 2160 frame). Shared by the UI process (web_bridge_webkit.cpp), the web-process
// extension (shared_bytes_extension.cpp) and the page library (ui/shared/bridge/core.js,
// which spells the same names out).
//
//   1. The page library sees the extension's global and adds kHeader to its call.
//   2. The UI process answers a raw reply of at least kMinimum bytes through a memfd: it sends
//      the memfd to the calling view's page as the user message kMessage, parameters (ticket,
//      size), the memfd as the only file descriptor, and meanwhile copies the bytes in and
//      seals it.
//   3. The extension keeps the memfd under the ticket, makes an ArrayBuffer of that size in the
//      page's context, and answers the message.
//   4. Once both are done, the UI process answers the call: 200, kContentType, the ticket as
//      the body. The page library hands the ticket to the global's take(), which reads the
//      sealed memfd into the ArrayBuffer and returns it (once per ticket).
// When either step fails (no extension, page gone, no memfd) the bytes go in the response
// body after all.
#pragma once

#include <cstddef>

namespace tilora::shared_bytes {

inline constexpr const char* kMessage = "tilora.shared-bytes";
inline constexpr const char* kContentType = "application/vnd.tilora.shared-bytes";
// Request header (lower case, as the bridge compares them) by which a page says it can take
// shared bytes.
inline constexpr const char* kHeader = "x-tilora-shared-bytes";
// The global the extension defines in our pages (main frame, app origin only).
inline constexpr const char* kGlobal = "__TILORA_SHARED_BYTES__";
// The extension's library: the only file of its folder, which WebKit loads whole.
inline constexpr const char* kLibraryName = "libtilora-web-extension.so";
// Below this a reply goes in the response body: the hand-over costs two messages.
inline constexpr size_t kMinimum = 256 * 1024;
// Tickets a page may leave untaken before the oldest (memfd and buffer) is dropped.
inline constexpr size_t kMaxWaitingPerPage = 2;

}  // namespace tilora::shared_bytes

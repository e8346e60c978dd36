/*
 * Downloads one HTTPS resource with libcurl and streams each piece to a caller's sink, stopping on
 * a size cap, a stall or a sink error. https_get checks the URL and limits, then configures a
 * handle that allows HTTPS only, including on redirects, and verifies the peer and host. Both
 * callbacks share one TransferState on its stack. When a callback stops the transfer it writes its
 * own reason there, and https_get reports that reason ahead of curl's code. https_get_text
 * collects the body into a string.
 */
#include "updater/https_transfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tilora::updater {
namespace {

using Clock = std::chrono::steady_clock;

// Lives on https_get's stack for the whole curl_easy_perform; limits and sink point at the
// caller's objects. last_byte starts when the state is built, so the stall clock runs even before
// the connection.
struct TransferState {
  const TransferLimits* limits = nullptr;
  const TransferSink* sink = nullptr;
  bool started = false;
  uint64_t received = 0;
  Clock::time_point last_byte = Clock::now();
  std::optional<std::string> failure;  // our own reason to stop, reported instead of curl's
  CURL* handle = nullptr;
};

void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Curl reports -1 for an unknown length, which reaches on_start as nullopt.
void start_once(TransferState& state) {
  if (state.started) return;
  state.started = true;
  std::optional<uint64_t> announced;
  curl_off_t length = -1;
  if (curl_easy_getinfo(state.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    announced = static_cast<uint64_t>(length);
  }
  if (state.sink->on_start) state.sink->on_start(announced);
}

// Bytes are counted before the cap check: with max_bytes 100, pieces of 60 then 50 reach 110, and
// the sink never sees the 50. Returning CURL_WRITEFUNC_ERROR makes curl_easy_perform fail, with
// state.failure giving the reason.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const size_t n = size * count;
  start_once(state);
  state.received += n;
  state.last_byte = Clock::now();
  if (state.received > state.limits->max_bytes) {
    state.failure = "le fichier de mise à jour dépasse la taille permise";
    return CURL_WRITEFUNC_ERROR;
  }
  if (state.sink->on_piece) {
    if (Status piece = state.sink->on_piece(data, n); !piece) {
      state.failure = piece.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return n;
}

// A nonzero return aborts the transfer. The stall is measured from the last written byte, or from
// the state's creation when none has arrived yet.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& state = *static_cast<TransferState*>(user);
  if (Clock::now() - state.last_byte > state.limits->stall) {
    state.failure = "le serveur des mises à jour ne répond plus";
    return 1;
  }
  return 0;
}

// Codes with no message of their own use curl's error buffer when it holds text, else curl's
// generic text for the code.
std::string curl_failure(CURLcode code, const char* detail) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "le serveur des mises à jour a mis trop de temps à répondre";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "les mises à jour ne passent que par HTTPS";
    case CURLE_FILESIZE_EXCEEDED:
      return "le fichier de mise à jour dépasse la taille permise";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return "le certificat du serveur des mises à jour n'est pas reconnu";
    default:
      break;
  }
  std::string text = "connexion au serveur des mises à jour impossible : ";
  text += (detail && *detail) ? detail : curl_easy_strerror(code);
  return text;
}

}  // namespace

bool is_https_url(const std::string& url) {
  constexpr std::string_view prefix = "https://";
  return url.size() > prefix.size() && url.compare(0, prefix.size(), prefix) == 0 && url[prefix.size()] != '/';
}

Status https_get(const std::string& url, const TransferLimits& limits, const TransferSink& sink) {
  if (!is_https_url(url)) return err("les mises à jour ne passent que par HTTPS");
  // A zero cap is refused before libcurl is touched.
  if (limits.max_bytes == 0) return err("taille maximale de transfert manquante");
  ensure_global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return err("libcurl ne démarre pas");
  CURL* h = handle.get();
  TransferState state;
  state.limits = &limits;
  state.sink = &sink;
  state.handle = h;
  // Curl writes into this buffer during perform; it must outlive that call.
  char detail[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Tilora-updater");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  if (limits.total.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  if (limits.ca_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, limits.ca_file->c_str());
    // Clears the default folder so that only ca_file's certificates are trusted.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
  // Without this, curl never calls on_progress and the stall check is off.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(h);
  // Our own reason goes first; curl's code at that point only says that a callback stopped it.
  if (state.failure) return err(*state.failure);
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return err("le serveur des mises à jour a répondu par l'erreur " + std::to_string(status));
  }
  if (code != CURLE_OK) return err(curl_failure(code, detail));
  // Makes on_start fire even for an empty body that never reached on_write.
  start_once(state);
  return ok_status();
}

Result<std::string> https_get_text(const std::string& url, const TransferLimits& limits) {
  std::string body;
  TransferSink sink{nullptr, [&](const char* data, size_t size) {
                      body.append(data, size);
                      return ok_status();
                    }};
  if (Status got = https_get(url, limits, sink); !got) return std::move(got).take_error();
  return body;
}

}  // namespace tilora::updater

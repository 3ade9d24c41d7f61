/*
 * Makes one HTTP exchange per call on fresh libcurl handles. send() gives the work to the
 * background runner, whose job calls sendBlocking(); that builds the headers, configures an easy
 * handle and drives it through a multi handle until it finishes, fails or is cancelled. receive()
 * gathers the body in a Received owned by sendBlocking(). libcurl keeps pointers to the request
 * body, header list and buffers, so these must stay in place while the transfer runs.
 */
#include "Platform/HttpClient.h"

#include "Platform/Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace tunewright {
namespace {

// Several threads may make their first request together; call_once lets one initialize while the
// others wait for it.
void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Received {
  std::string body;
  size_t limit = 0;
  bool overflowed = false;
};

// libcurl may call this many times for one body. The limit is checked before appending, so the
// stored body never exceeds it: with a limit of 100 and 90 bytes held, a piece of 10 fits and one
// of 11 ends the transfer.
size_t receive(char* data, size_t size, size_t count, void* context) {
  auto* received = static_cast<Received*>(context);
  const size_t bytes = size * count;
  if (received->body.size() + bytes > received->limit) {
    received->overflowed = true;
    return 0; // makes libcurl stop with a write error
  }
  received->body.append(data, bytes);
  return bytes;
}

// The count of 3 takes in the literal's terminating NUL, so text with an embedded NUL is refused
// too; c_str() would cut the header there.
bool hasLineBreak(const std::string& text) { return text.find_first_of("\r\n", 0, 3) != std::string::npos; }

std::unique_ptr<curl_slist, ListDeleter> headerList(const HttpRequest& request) {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = grown;
  };
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || hasLineBreak(name) || hasLineBreak(value))
      throw HttpError(HttpError::Kind::badRequest,
                      "HTTP header \"" + name + "\" cannot be sent: it is empty or has a line break");
    // libcurl drops a header written "Name:" with no value; "Name;" sends it empty.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  append("Expect:"); // no 100-continue round trip for larger bodies
  return std::unique_ptr<curl_slist, ListDeleter>(list);
}

// Rounds up, since the low-speed time is set in whole seconds: 1500 ms gives 2, 1000 ms gives 1.
// Zero also gives 1, because a zero would switch the check off.
long wholeSecondsAtLeastOne(std::chrono::milliseconds duration) {
  return std::max<long>(1, static_cast<long>((duration.count() + 999) / 1000));
}

void configure(CURL* easy, const HttpRequest& request, curl_slist* headers, Received& received, char* errorText) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for its time-outs, which would not suit a process with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  // A proxy from the environment is used, except for this machine: what goes
  // to a loopback server (keys included) never leaves it.
  auto parts = parseUrl(request.url);
  // An empty proxy string overrides the proxy variables of the environment, while leaving the
  // option unset would let them apply.
  if (parts && isLoopbackHost(parts->host)) curl_easy_setopt(easy, CURLOPT_PROXY, "");

  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.requestTimeout.count()));
  // Less than one byte per second over this time ends the transfer as a time-out, so a slow but
  // steady answer is not cut off by it.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, wholeSecondsAtLeastOne(request.requestTimeout));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));

  if (request.method == "GET" && request.body.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    return;
  }
  // libcurl does not copy the body, and the explicit size lets it contain NUL bytes. A GET with a
  // body also comes here and gets its verb back from CURLOPT_CUSTOMREQUEST.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

[[noreturn]] void failExchange(CURLcode code, const Received& received, const char* errorText,
                               const HttpRequest& request) {
  // Checked first, because libcurl reports the refusal by receive() only as a write error.
  if (received.overflowed)
    throw HttpError(HttpError::Kind::tooLarge,
                    "The response is larger than " + std::to_string(request.maxResponseBytes) + " bytes",
                    static_cast<int>(code));
  std::string message = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
  auto kind = code == CURLE_OPERATION_TIMEDOUT ? HttpError::Kind::timeout : HttpError::Kind::transport;
  throw HttpError(kind, std::move(message), static_cast<int>(code));
}

} // namespace

Task<HttpResponse> HttpClient::send(HttpRequest request, CancellationToken token) {
  return runner_.run(
      [request = std::move(request)](CancellationToken jobToken) { return sendBlocking(request, jobToken); },
      std::move(token));
}

HttpResponse HttpClient::sendBlocking(const HttpRequest& request, CancellationToken token) {
  token.throwIfCancelled();
  initializeCurlOnce();
  auto headers = headerList(request);
  // Locals are destroyed in reverse order: the multi handle first, then the easy handle, then the
  // headers it refers to.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) throw HttpError(HttpError::Kind::transport, "libcurl could not start an exchange");

  Received received;
  received.limit = request.maxResponseBytes;
  char errorText[CURL_ERROR_SIZE] = {};
  configure(easy.get(), request, headers.get(), received, errorText);
  curl_multi_add_handle(multi.get(), easy.get());

  // The multi interface lets a cancellation from another thread wake the wait at once.
  std::atomic<bool> cancelled{false};
  CURLMcode multiCode = CURLM_OK;
  {
    // Only curl_multi_wakeup may be called from another thread here. A wake-up sent just before
    // the poll still makes that poll return, so none is lost. The enclosing block ends the
    // registration, waiting for a running callback, before the handles are touched again; a token
    // already cancelled sets the flag here and the loop never starts.
    CancellationCallback onCancel(token, [&] {
      cancelled = true;
      curl_multi_wakeup(multi.get());
    });
    int running = 1;
    while (!cancelled && multiCode == CURLM_OK) {
      multiCode = curl_multi_perform(multi.get(), &running);
      if (multiCode != CURLM_OK || running == 0) break;
      multiCode = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
  }
  if (cancelled) {
    curl_multi_remove_handle(multi.get(), easy.get());
    throw CancelledError();
  }

  // That nothing is running tells only that the transfer is over; its outcome is in the message
  // queue. It is copied out before the handle is removed, as the message does not survive that.
  std::optional<CURLcode> code;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
    if (message->msg == CURLMSG_DONE) code = message->data.result;
  curl_multi_remove_handle(multi.get(), easy.get());
  if (multiCode != CURLM_OK) throw HttpError(HttpError::Kind::transport, curl_multi_strerror(multiCode));
  if (!code) throw HttpError(HttpError::Kind::transport, "The exchange ended without a result");
  if (*code != CURLE_OK) failExchange(*code, received, errorText, request);

  HttpResponse response;
  // Reached for any completed answer, so a 404 or 500 is returned as a response and not raised.
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(received.body);
  return response;
}

} // namespace tunewright

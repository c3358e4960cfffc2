/*
 * Wraps one libcurl easy handle that is set up once and reused by every Post, so its connection
 * can stay open. KeepReply gathers the reply body into reply_, and Progress aborts a transfer when
 * the shared stop flag is set. Post turns libcurl's result into a PostOutcome: a transport failure
 * becomes TimedOut or ConnectionFailed with libcurl's message, and a completed exchange becomes
 * Reply with its status and any Retry-After.
 */
#include "forward/poster.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "present/programinfo.h"

namespace kestrova {

namespace {

constexpr std::size_t ReplyKept = 512;

std::size_t KeepReply(char* data, std::size_t size, std::size_t n, void* user) {
  auto* reply = static_cast<std::string*>(user);
  const std::size_t bytes = size * n;
  // Returning the full count, even for bytes not kept, matters: a shorter return makes libcurl
  // fail the transfer.
  if (reply->size() < ReplyKept) reply->append(data, std::min(bytes, ReplyKept - reply->size()));
  return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes libcurl abort the transfer, and Post then reports ConnectionFailed.
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

}  // namespace

Poster::Poster(const ForwardTarget& target, const std::atomic<bool>& stop) : stop_(stop) {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* c = curl_easy_init();
  curl_ = c;
  if (!c) return;
  curl_easy_setopt(c, CURLOPT_URL, target.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, since this handle runs on a worker thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutS);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, TimeoutS);
  curl_easy_setopt(c, CURLOPT_USERAGENT, (std::string("kestrova/") + ProgramVersion).c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &KeepReply);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply_);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&stop_));
  if (!target.bearer.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
    curl_easy_setopt(c, CURLOPT_XOAUTH2_BEARER, target.bearer.c_str());
  } else if (!target.user.empty() || !target.password.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERNAME, target.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, target.password.c_str());
  }
}

Poster::~Poster() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

Poster::Result Poster::Post(const std::string& body) {
  Result r;
  CURL* c = static_cast<CURL*>(curl_);
  if (!c) {
    r.outcome.kind = PostOutcome::Kind::ConnectionFailed;
    r.error = "libcurl could not be started";
    return r;
  }
  reply_.clear();
  // POSTFIELDS does not copy the body, so it must stay alive until curl_easy_perform returns
  // within this call.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    r.outcome.kind =
        code == CURLE_OPERATION_TIMEDOUT ? PostOutcome::Kind::TimedOut : PostOutcome::Kind::ConnectionFailed;
    r.error = curl_easy_strerror(code);
    return r;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t retryAfter = -1;
  // Only a positive Retry-After is kept, so a reply without the header leaves retryAfterSeconds
  // empty.
  if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
    r.outcome.retryAfterSeconds = static_cast<long>(retryAfter);
  r.outcome.status = status;
  r.reply = reply_;
  return r;
}

}  // namespace kestrova

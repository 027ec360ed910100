/*
 * Turns each inbox operation into one request on the given client and decodes the reply into the
 * header's structs. A function checks its id argument first, then builds path and query, then
 * hands over to callData for a typed reply, callNone where success or an error is enough, or
 * countOf for a single number. The fromJSON overloads, chosen by target type, hold the mapping
 * from wire keys to struct fields. Nothing is kept between calls.
 */
#include "sdk/api/inbox.h"

#include "base/gofmt.h"
#include "sdk/api/decode.h"
#include "sdk/api/endpoint.h"

namespace tollvane::api {

using base::Error;
using base::Result;

// The quoted keys are the wire contract: a struct field can be renamed freely, a key cannot.
// `payload` is read as text and is not parsed here.
Error fromJSON(const ojson& j, Notification& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("user_id", v.UserID)
      .get("type", v.Type)
      .get("title", v.Title)
      .get("body", v.Body)
      .get("payload", v.Payload)
      .get("read_at", v.ReadAt)
      .get("created_at", v.CreatedAt)
      .error();
}

// `total` is taken from the reply, not counted from `items`, so the two can differ on a partial
// page.
Error fromJSON(const ojson& j, NotificationPage& v) {
  return ObjectReader(j).get("items", v.Items).get("total", v.Total).error();
}

Error fromJSON(const ojson& j, DMContact& v) {
  return ObjectReader(j).get("user_id", v.UserID).get("username", v.Username).error();
}

// Both participants are carried as a and b. Nothing here marks which one is the viewer, so a
// caller must compare the ids with its own.
Error fromJSON(const ojson& j, DMThread& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("user_a_id", v.UserAID)
      .get("user_b_id", v.UserBID)
      .get("subject", v.Subject)
      .get("user_a_username", v.UserAUsername)
      .get("user_b_username", v.UserBUsername)
      .get("unread_for_viewer", v.UnreadForViewer)
      .get("last_message_at", v.LastMessageAt)
      .get("created_at", v.CreatedAt)
      .error();
}

Error fromJSON(const ojson& j, DMThreadPage& v) {
  return ObjectReader(j).get("items", v.Items).get("total", v.Total).error();
}

// The sender's key is `sender_user_id`, although the field is just SenderID.
Error fromJSON(const ojson& j, DMMessage& v) {
  return ObjectReader(j)
      .get("id", v.ID)
      .get("thread_id", v.ThreadID)
      .get("sender_user_id", v.SenderID)
      .get("body", v.Body)
      .get("created_at", v.CreatedAt)
      .error();
}

namespace {

// One integer member of the reply's data object.
Result<std::int64_t> countOf(const Result<Envelope>& env, const char* key) {
  // A failed request is not tested separately: the whole Result goes to dataOf, whose error is
  // returned without a further prefix.
  auto data = dataOf<ojson>(env);
  if (!data.ok()) return data.error();
  std::int64_t n = 0;
  if (Error e = ObjectReader(*data).get(key, n).error()) return base::wrap(e, "decode response");
  return n;
}

// Id 42 with "/messages" gives "/api/dm/thread/42/messages". The suffix brings its own slash, and
// callers check the id beforehand.
std::string threadPath(std::int64_t id, const char* suffix) {
  return base::goSprintf("/api/dm/thread/%d", {id}) + suffix;
}

}  // namespace

Result<NotificationPage> ListNotifications(const Client& c, const base::Context& ctx, bool unreadOnly,
                                           std::int64_t page, std::int64_t pageSize) {
  Query q;
  // When false, the parameter is left out rather than sent as 0.
  if (unreadOnly) q.always("unread", "1");
  q.number("p", page).number("page_size", pageSize);
  return callData<NotificationPage>(c, ctx, "GET", "/api/notification" + q.encode());
}

Result<std::int64_t> NotificationUnreadCount(const Client& c, const base::Context& ctx) {
  return countOf(c.doEnvelope(ctx, "GET", "/api/notification/unread-count"), "unread");
}

Error MarkNotificationRead(const Client& c, const base::Context& ctx, std::int64_t id) {
  // Zero and negative ids come back as an error without a request being made.
  if (id <= 0) return base::errorf("mark read: invalid id %d", {id});
  return callNone(c, ctx, "POST", base::goSprintf("/api/notification/%d/read", {id}));
}

Result<std::int64_t> MarkAllNotificationsRead(const Client& c, const base::Context& ctx) {
  return countOf(c.doEnvelope(ctx, "POST", "/api/notification/read-all"), "flipped");
}

Result<std::int64_t> DMUnreadCount(const Client& c, const base::Context& ctx) {
  return countOf(c.doEnvelope(ctx, "GET", "/api/dm/unread-count"), "unread_threads");
}

Result<std::vector<DMContact>> ListDMContacts(const Client& c, const base::Context& ctx) {
  return callData<std::vector<DMContact>>(c, ctx, "GET", "/api/dm/contacts");
}

Result<DMThreadPage> ListDMThreads(const Client& c, const base::Context& ctx, std::int64_t page,
                                   std::int64_t pageSize) {
  // Chaining on a temporary Query is fine because encode()'s result is stored in a string before
  // the temporary dies.
  const std::string q = Query().number("p", page).number("page_size", pageSize).encode();
  return callData<DMThreadPage>(c, ctx, "GET", "/api/dm/thread" + q);
}

Result<DMThread> OpenDMThread(const Client& c, const base::Context& ctx, std::int64_t peerUserID) {
  if (peerUserID <= 0) return base::errorf("open thread: invalid user id %d", {peerUserID});
  // Peer 7 is sent as {"peer_user_id":7}. The POST shares its path with the GET of ListDMThreads,
  // so only the method tells them apart.
  const ojson body = {{"peer_user_id", peerUserID}};
  return callData<DMThread>(c, ctx, "POST", "/api/dm/thread", &body);
}

Result<std::vector<DMMessage>> ListDMMessages(const Client& c, const base::Context& ctx, std::int64_t threadID,
                                              std::int64_t after, std::int64_t limit) {
  if (threadID <= 0) return base::errorf("list messages: invalid thread id %d", {threadID});
  // To fetch only newer messages, pass the id of the last one already held as `after`.
  const std::string q = Query().number("after", after).number("limit", limit).encode();
  return callData<std::vector<DMMessage>>(c, ctx, "GET", threadPath(threadID, "/messages") + q);
}

Result<DMMessage> SendDMMessage(const Client& c, const base::Context& ctx, std::int64_t threadID,
                                const std::string& body) {
  if (threadID <= 0) return base::errorf("send: invalid thread id %d", {threadID});
  // Only a zero-length body is refused; one made of spaces is sent as it stands.
  if (body.empty()) return Error::New("send: empty body");
  const ojson req = {{"body", body}};
  return callData<DMMessage>(c, ctx, "POST", threadPath(threadID, "/messages"), &req);
}

Error MarkDMRead(const Client& c, const base::Context& ctx, std::int64_t threadID) {
  if (threadID <= 0) return base::errorf("mark read: invalid thread id %d", {threadID});
  return callNone(c, ctx, "POST", threadPath(threadID, "/read"));
}

}  // namespace tollvane::api

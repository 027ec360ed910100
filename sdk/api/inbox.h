// The user's inbox: system notifications, and direct-message threads between
// two users with their messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

struct Notification {
  std::int64_t ID = 0;
  std::int64_t UserID = 0;
  std::string Type;
  std::string Title;
  std::string Body;
  std::string Payload;
  std::int64_t ReadAt = 0;  // 0 while unread
  std::int64_t CreatedAt = 0;
};

struct NotificationPage {
  std::vector<Notification> Items;
  std::int64_t Total = 0;
};

struct DMContact {
  std::int64_t UserID = 0;
  std::string Username;
};

struct DMThread {
  std::int64_t ID = 0;
  std::int64_t UserAID = 0;
  std::int64_t UserBID = 0;
  std::string Subject;
  std::string UserAUsername;
  std::string UserBUsername;
  std::int64_t UnreadForViewer = 0;
  std::int64_t LastMessageAt = 0;
  std::int64_t CreatedAt = 0;
};

struct DMThreadPage {
  std::vector<DMThread> Items;
  std::int64_t Total = 0;
};

struct DMMessage {
  std::int64_t ID = 0;
  std::int64_t ThreadID = 0;
  std::int64_t SenderID = 0;
  std::string Body;
  std::int64_t CreatedAt = 0;
};

// `unread`=1 only when unreadOnly; page and size when greater than 0.
base::Result<NotificationPage> ListNotifications(const Client& c, const base::Context& ctx, bool unreadOnly,
                                                 std::int64_t page, std::int64_t pageSize);
base::Result<std::int64_t> NotificationUnreadCount(const Client& c, const base::Context& ctx);
base::Error MarkNotificationRead(const Client& c, const base::Context& ctx, std::int64_t id);
// The number of notifications marked.
base::Result<std::int64_t> MarkAllNotificationsRead(const Client& c, const base::Context& ctx);
// The number of threads with unread messages.
base::Result<std::int64_t> DMUnreadCount(const Client& c, const base::Context& ctx);
base::Result<std::vector<DMContact>> ListDMContacts(const Client& c, const base::Context& ctx);
base::Result<DMThreadPage> ListDMThreads(const Client& c, const base::Context& ctx, std::int64_t page,
                                         std::int64_t pageSize);
// The existing or new thread with that user.
base::Result<DMThread> OpenDMThread(const Client& c, const base::Context& ctx, std::int64_t peerUserID);
// Messages after the message id `after` (when > 0), at most `limit` (when > 0).
base::Result<std::vector<DMMessage>> ListDMMessages(const Client& c, const base::Context& ctx, std::int64_t threadID,
                                                    std::int64_t after, std::int64_t limit);
base::Result<DMMessage> SendDMMessage(const Client& c, const base::Context& ctx, std::int64_t threadID,
                                      const std::string& body);
base::Error MarkDMRead(const Client& c, const base::Context& ctx, std::int64_t threadID);

}  // namespace tollvane::api

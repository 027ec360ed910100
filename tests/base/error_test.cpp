/*
 * Checks that an error keeps its identity and payload while context is added around it, and that a
 * result holds either a value or such an error. Identity is tested with is() against a sentinel
 * and payloads by type with as<>(). Both searches follow wrapping as well as an explicit cause,
 * starting from the outermost error.
 */
#include "base/error.h"
#include "base/result.h"

#include <gtest/gtest.h>

namespace tollvane::base {
namespace {

// Both sentinels carry the same text, so a match by message instead of by identity would fail the
// checks below.
const Sentinel ErrSample{"sample condition"};
const Sentinel ErrOther{"sample condition"};

struct Payload {
  int status;
};

TEST(Error, EmptyIsNoError) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(e.message(), "");
  // Wrapping no error gives no error, so context can be added to a return value without testing it
  // first.
  EXPECT_FALSE(wrap(e, "ctx"));
}

TEST(Error, WrapKeepsIdentityAndBuildsText) {
  Error e = wrap(wrap(ErrSample, "read credentials"), "login");
  EXPECT_EQ(e.message(), "login: read credentials: sample condition");
  EXPECT_TRUE(is(e, ErrSample));
  // Same text, other identity: never equal.
  EXPECT_FALSE(is(e, ErrOther));
  EXPECT_FALSE(is(Error::New("sample condition"), ErrSample));
}

TEST(Error, AsFindsPayloadAlongChain) {
  Error api = Error::WithPayload("tollvane api 401: no", Payload{401});
  Error e = Error::Wrapf(api, "find process 3: " + api.message());
  ASSERT_NE(as<Payload>(e), nullptr);
  EXPECT_EQ(as<Payload>(e)->status, 401);
  // The lookup goes by the payload's own type: the int inside Payload does not count.
  EXPECT_EQ(as<int>(e), nullptr);
}

TEST(Error, PayloadWithACauseKeepsBothReachable) {
  Error inner = wrap(Error::WithPayload("tollvane api 500: down", Payload{500}), "save");
  // The text comes from inner but the cause is another chain, so message() must not append the
  // cause's "write: sample condition".
  Error e = Error::WithPayload("cache: " + inner.message(), std::string("outer"), wrap(ErrSample, "write"));
  EXPECT_EQ(e.message(), "cache: save: tollvane api 500: down");
  ASSERT_NE(as<std::string>(e), nullptr);
  EXPECT_EQ(*as<std::string>(e), "outer");
  EXPECT_TRUE(is(e, ErrSample));
  EXPECT_EQ(e.cause().message(), "write: sample condition");
  // The outer payload is found before one of the same type in the cause.
  Error nested = Error::WithPayload("outer", Payload{1}, Error::WithPayload("inner", Payload{2}));
  EXPECT_EQ(as<Payload>(nested)->status, 1);
  EXPECT_EQ(as<Payload>(nested.cause())->status, 2);
  // Without a cause there is nothing behind the payload.
  Error plain = Error::WithPayload("plain", Payload{3});
  EXPECT_FALSE(plain.cause());
  EXPECT_FALSE(is(plain, ErrSample));
}

TEST(Result, ValueOrError) {
  Result<int> ok = 3;
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  EXPECT_FALSE(ok.error());
  Result<int> bad = ErrSample;
  ASSERT_FALSE(bad);
  EXPECT_TRUE(is(bad.error(), ErrSample));
  EXPECT_EQ(bad.value_or(7), 7);
}

}  // namespace
}  // namespace tollvane::base

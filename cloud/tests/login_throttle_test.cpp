// The sign-in throttle on its own, with the clock given by the test: when an
// attempt is refused, for how long, and what a successful sign-in takes back.
#include "login_throttle.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tillwise::cloud::test {
namespace {

using namespace std::chrono_literals;
using Key = LoginThrottle::Key;
using Clock = LoginThrottle::Clock;

const Key k_address{"address:10.0.0.7", true};
const Key k_other_address{"address:10.0.0.8", true};

std::vector<Key> attempt(const char *identifier, const Key &address = k_address) {
  return {address, {std::string("identifier:") + identifier, false}};
}

struct Step {
  const char *what;
  Clock::duration at;
  std::vector<Key> keys;
  std::optional<long> wait; // nullopt: admitted
};

TEST(LoginThrottle, RefusesAfterTheLimitUntilTheOldestFailureLeavesTheWindow) {
  const LoginLimits limits{.per_account = 3, .per_address = 5, .window = 60s};
  const std::vector<Step> steps = {
      {"1st failure of ada", 0s, attempt("ada"), std::nullopt},
      {"2nd", 10s, attempt("ada"), std::nullopt},
      {"3rd", 20s, attempt("ada"), std::nullopt},
      {"4th is refused until the 1st is 60 s old", 30s, attempt("ada"), 30},
      {"a fraction of a second rounds up", 59500ms, attempt("ada"), 1},
      {"the 1st has left the window", 60s, attempt("ada"), std::nullopt},
      {"now the 2nd decides", 61s, attempt("ada"), 9},
      {"another account from the same address", 61s, attempt("bola"), std::nullopt},
      {"the address's 5th failure in the window", 62s, attempt("chi"), std::nullopt},
      {"the address is refused until its 10 s failure is 60 s old", 62s, attempt("dayo"), 8},
      {"the same account from elsewhere is still refused", 62s, attempt("ada", k_other_address), 8},
      {"another account from elsewhere passes", 62s, attempt("dayo", k_other_address), std::nullopt},
  };
  LoginThrottle throttle(limits);
  const Clock::time_point start{};
  for (const auto &step : steps) {
    EXPECT_EQ(throttle.admit(step.keys, start + step.at), step.wait) << step.what;
  }
}

TEST(LoginThrottle, ASuccessTakesBackItsCountAndClearsTheAccount) {
  LoginThrottle throttle({.per_account = 2, .per_address = 3, .window = 60s});
  const Clock::time_point t{};
  const auto ada = attempt("ada");
  ASSERT_FALSE(throttle.admit(ada, t));      // failure
  ASSERT_FALSE(throttle.admit(ada, t + 1s)); // success
  throttle.succeeded(ada, t + 1s);
  ASSERT_FALSE(throttle.admit(ada, t + 2s));             // failure: the account starts again from 0
  ASSERT_FALSE(throttle.admit(attempt("bola"), t + 3s)); // the address's 3rd failure
  EXPECT_EQ(throttle.admit(attempt("chi"), t + 4s), 56); // the first failure still counts for the address
  // Many successes in a row never fill the window.
  LoginThrottle busy({.per_account = 2, .per_address = 3, .window = 60s});
  for (int i = 0; i < 100; ++i) {
    const auto at = t + std::chrono::milliseconds(i);
    ASSERT_FALSE(busy.admit(ada, at)) << i;
    busy.succeeded(ada, at);
  }
}

TEST(LoginThrottle, ARefusedAttemptIsNotCounted) {
  LoginThrottle throttle({.per_account = 1, .per_address = 10, .window = 60s});
  const Clock::time_point t{};
  ASSERT_FALSE(throttle.admit(attempt("ada"), t));
  for (int i = 1; i < 50; ++i) ASSERT_TRUE(throttle.admit(attempt("ada"), t + std::chrono::seconds(i)));
  // Only the one admitted failure counts against the address.
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(throttle.admit(attempt(("n" + std::to_string(i)).c_str()), t + 55s));
  EXPECT_TRUE(throttle.admit(attempt("z"), t + 55s));
  EXPECT_FALSE(throttle.admit(attempt("ada", k_other_address), t + 60s));
}

} // namespace
} // namespace tillwise::cloud::test

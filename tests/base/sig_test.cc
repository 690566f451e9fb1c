/*
 * Tests that a signal keeps its order and its place while slots connect, disconnect, destroy
 * receivers or the signal itself, emit again or throw. Each receiver appends its name and the
 * value to one shared string, so the expected text is the exact sequence of calls.
 */
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <norq/sig.h>

namespace norq::sig {
namespace {

class SignalTest : public testing::Test {
 protected:
  struct Receiver : has_slots<single_threaded> {
    void slot(int value) {
      *calls += name + std::to_string(value);
      // The action is moved to a local and cleared before it runs, so a nested emission does not
      // repeat it, and it survives the destruction of its receiver.
      if (const auto action = std::exchange(once, nullptr)) action();
    }

    std::string* calls;
    std::string name;
    std::function<void()> once;
  };

  std::unique_ptr<Receiver> Connect(const char* name) {
    auto receiver = std::make_unique<Receiver>();
    receiver->calls = &calls_;
    receiver->name = name;
    signal_->connect(receiver.get(), &Receiver::slot);
    return receiver;
  }

  std::string Emit(int value) {
    (*signal_)(value);
    return std::exchange(calls_, "");
  }

  std::string calls_;
  std::unique_ptr<signal<int>> signal_ = std::make_unique<signal<int>>();
  std::unique_ptr<Receiver> a_ = Connect("a"), b_ = Connect("b"), c_ = Connect("c");
};

TEST_F(SignalTest, CallsInOrderUntilDisconnected) {
  signal_->connect(a_.get(), &Receiver::slot);
  EXPECT_EQ(Emit(1), "a1b1c1a1");
  // Removes both of the connections that `a_` holds by now.
  signal_->disconnect(a_.get());
  c_.reset();
  EXPECT_EQ(Emit(2), "b2");
}

TEST_F(SignalTest, ASlotMayDestroyItselfAndTheNext) {
  a_->once = [&] {
    a_.reset();
    b_.reset();
  };
  EXPECT_EQ(Emit(1), "a1c1");
}

TEST_F(SignalTest, ANestedEmissionKeepsTheOuterOnesPlace) {
  a_->once = [&] { (*signal_)(2); };
  // `c_` acts during the inner emission, after b2. The outer one, still standing at `a_`, then
  // skips the dead `b_` and goes on to c1.
  c_->once = [&] { b_.reset(); };
  EXPECT_EQ(Emit(1), "a1a2b2c2c1");
}

TEST_F(SignalTest, ASlotMayDestroyTheSignal) {
  a_->once = [&] { (*signal_)(2); };
  // Ends both emissions: neither c2 nor the outer b1 and c1 follow.
  b_->once = [&] { signal_.reset(); };
  EXPECT_EQ(Emit(1), "a1a2b2");
}

TEST_F(SignalTest, SurvivesASlotThatThrows) {
  b_->once = [] { throw std::runtime_error("slot"); };
  EXPECT_THROW(Emit(1), std::runtime_error);
  c_.reset();
  EXPECT_EQ(Emit(2), "a1b1a2b2");
}

}  // namespace
}  // namespace norq::sig

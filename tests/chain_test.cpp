// The chain helpers on a node type of their own.
#include "chain.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

int live_nodes = 0;

struct Node {
  std::unique_ptr<Node> next;
  int value;
  explicit Node(int v) : value(v) { ++live_nodes; }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node() {
    release_chain(next);
    --live_nodes;
  }
};

std::unique_ptr<Node> node(int v) { return std::make_unique<Node>(v); }

std::vector<int> values(const Node* p) {
  std::vector<int> v;
  for (; p != nullptr; p = p->next.get()) v.push_back(p->value);
  return v;
}

// A chain of the given values, built by prepending.
std::unique_ptr<Node> chain_of(const std::vector<int>& vs) {
  std::unique_ptr<Node> head;
  for (auto it = vs.rbegin(); it != vs.rend(); ++it) {
    auto n = node(*it);
    n->next = std::move(head);
    head = std::move(n);
  }
  return head;
}

}  // namespace

TEST(Chain, AppendWithKnownOrLostTail) {
  struct Case {
    std::vector<int> before;
    std::vector<int> appended;  // a node and the nodes already behind it
    bool tail_known;
    const char* why;
  };
  const Case cases[] = {
      {{}, {1}, false, "an empty chain becomes the node"},
      {{1}, {2}, true, "after the known tail"},
      {{1, 2, 3}, {4}, false, "a lost tail is found from the head"},
      {{1, 2}, {3, 4, 5}, true, "a node with followers brings them along"},
      {{}, {3, 4}, false, "a chain into an empty one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::unique_ptr<Node> head = chain_of(c.before);
    Node* tail = c.tail_known ? chain_last(head.get()) : nullptr;
    std::unique_ptr<Node> more = chain_of(c.appended);
    Node* first = more.get();
    EXPECT_EQ(chain_append(head, tail, std::move(more)), first);
    std::vector<int> want = c.before;
    want.insert(want.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(values(head.get()), want);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail, chain_last(head.get())) << "the tail is the chain's last node";
    EXPECT_EQ(tail->value, want.back());
  }
  EXPECT_EQ(live_nodes, 0);
}

TEST(Chain, AppendingNothingChangesNothing) {
  std::unique_ptr<Node> head = chain_of({1, 2});
  Node* tail = chain_last(head.get());
  Node* before = tail;
  EXPECT_EQ(chain_append(head, tail, std::unique_ptr<Node>()), nullptr);
  EXPECT_EQ(values(head.get()), (std::vector<int>{1, 2}));
  EXPECT_EQ(tail, before);
  EXPECT_EQ(chain_last<Node>(nullptr), nullptr);
}

TEST(Chain, BuildingIsLinearAndReleasingNeedsNoRecursion) {
  // 300,000 appends with the tail kept would take minutes if each walked the
  // chain; the release would overflow the stack if it recursed.
  constexpr int kNodes = 300000;
  std::unique_ptr<Node> head;
  Node* tail = nullptr;
  for (int i = 0; i < kNodes; ++i) chain_append(head, tail, node(i));
  EXPECT_EQ(live_nodes, kNodes);
  EXPECT_EQ(tail->value, kNodes - 1);
  release_chain(head);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(live_nodes, 0);

  tail = nullptr;
  for (int i = 0; i < kNodes; ++i) chain_append(head, tail, node(i));
  head.reset();  // dropping the head releases the chain through the node's destructor
  EXPECT_EQ(live_nodes, 0);
}

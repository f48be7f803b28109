// Singly linked chains: any node type whose `next` member is a
// std::unique_ptr to the same type, each node owning the rest of the chain.
#pragma once

#include <memory>
#include <utility>

// Releases the chain that `next` starts, one node at a time, so that a chain
// of any length is released without recursion; `next` is null afterwards. A
// node type's destructor calls this on its own `next`.
template <class Node>
void release_chain(std::unique_ptr<Node>& next) noexcept {
  for (auto p = std::move(next); p;) p = std::move(p->next);
}

// The last node of the chain that `head` starts, or null for an empty chain.
template <class Node>
Node* chain_last(Node* head) {
  if (head == nullptr) return nullptr;
  while (head->next) head = head->next.get();
  return head;
}

// Appends `node`, with any nodes that already follow it, at the tail of the
// chain that `head` starts; the first node appended becomes the head of an
// empty chain. `tail` is the chain's last node, or null when not known: the
// tail is then found from `head`. Keeping `tail` between calls makes building
// a chain linear. Afterwards `tail` is the last node of the chain. Returns the
// node appended (null when `node` was null; nothing changes then).
template <class Node>
Node* chain_append(std::unique_ptr<Node>& head, Node*& tail, std::unique_ptr<Node> node) {
  Node* added = node.get();
  if (added == nullptr) return nullptr;
  if (!head) {
    head = std::move(node);
  } else {
    if (tail == nullptr) tail = chain_last(head.get());
    tail->next = std::move(node);
  }
  tail = chain_last(added);
  return added;
}

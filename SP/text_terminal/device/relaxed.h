#pragma once
// Single loads and stores of words that several threads share without a
// lock (flags, status words, window handles). Relaxed order: each word
// stands for itself and orders nothing else.
#include <atomic>

template <class T>
T Get(const std::atomic<T>& word) {
  return word.load(std::memory_order_relaxed);
}

template <class T, class V>
void Put(std::atomic<T>& word, V value) {
  word.store(static_cast<T>(value), std::memory_order_relaxed);
}

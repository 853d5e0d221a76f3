#pragma once
// Hands the allocator's free pages back to the system. Big loads are built
// on runtime workers and freed on other threads, so the allocator's per-thread
// arenas keep what a load freed; a program that swaps large data now and
// then calls this after the swap so its size follows what it holds.
namespace kelmo::core {

void return_free_memory();

}  // namespace kelmo::core

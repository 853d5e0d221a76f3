#pragma once
// Hands the allocator's free pages back to the system. Big loads are built
// on runtime workers and freed on other threads, so the allocator's per-thread
// arenas keep what a load freed; a program that swaps large data now and
// then calls this after the swap so its size follows what it holds.
namespace kelmo::core {

void return_free_memory();

// Blocks of 4 MiB and more are mapped on their own and unmapped when
// freed, and a thread's heap keeps little free memory at its top. Not less:
// the transfers' and forwards' 1 MiB buffers would be mapped on every use. The
// allocator's own rule raises both limits after the first large block is
// freed (to 32 and 64 MiB), so every thread that once held a large text kept
// up to 64 MiB it no longer used, which trimming does not reach. Called once
// at the start of the program.
void limit_kept_memory();

}  // namespace kelmo::core

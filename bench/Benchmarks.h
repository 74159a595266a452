// Registration of the benchmark families, in the order they run: memory per
// instance, the floor, the engine's render, the pieces alone, parameter sets
// with many instances open.
#pragma once

namespace pelorin::bench {

void register_memory_benchmarks();
void register_floor_benchmarks();
void register_render_benchmarks();
void register_piece_benchmarks();
void register_listener_benchmarks();
void register_math_benchmarks();

// Block sizes the floor and the render are measured at.
inline constexpr unsigned kBlockSizes[] = {64, 512};
inline constexpr double kSampleRate = 48000.0;

} // namespace pelorin::bench

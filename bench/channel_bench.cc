// Throughput of the thread channel, the hand-off every worker loop uses.
#include <benchmark/benchmark.h>

#include <thread>

#include "base/channel.h"

namespace {

void BM_ChannelPingPong(benchmark::State& state) {
  selk::base::Channel<int> ch(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::thread producer([&] {
      for (int i = 0; i < 10000; ++i) (void)ch.send_for(i, std::chrono::seconds(5));
    });
    for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(ch.receive_for(std::chrono::seconds(5)));
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ChannelPingPong)->Arg(1)->Arg(64)->Arg(0);

}  // namespace

#include <benchmark/benchmark.h>

#include "SpeedManager_u.h"
#include "UniversalArrays_u.h"

namespace {

// The fit places six tags per grid node per iteration.
void BM_PlaceTag(benchmark::State& state) {
  TSpeedManager manager;
  manager.Initialize("/dev/null");
  for (auto _ : state) {
    manager.StartSession(6);
    manager.PlaceTag(1);
    manager.PlaceTag(2);
    manager.PlaceTag(3);
    manager.PlaceTag(4);
    manager.FinalizeSession();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 6);
  state.counters["ns_per_tag"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlaceTag)->Setup([](const benchmark::State&) { StartFastTickSource(); })->Teardown([](const benchmark::State&) {
  StopFastTickSource();
});

struct TSoundingSized {
  double Longitudegrx, Latitudegry, Depthm, Reliability;
  bool Selected;
};

void BM_ArrayAdd5M(benchmark::State& state) {
  for (auto _ : state) {
    TRiAnyStandardArray<TSoundingSized> arr;
    arr.Initialize();
    for (int i = 0; i < 5000000; ++i) arr.Add(TSoundingSized{double(i), 60.0, 5.0, 0.0, false});
    benchmark::DoNotOptimize(arr.FItems);
    arr.Finalize();
  }
  state.SetItemsProcessed(state.iterations() * 5000000);
}
BENCHMARK(BM_ArrayAdd5M)->Unit(benchmark::kMillisecond);

}  // namespace

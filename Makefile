# The two set-up commands for a fresh Debian machine: `make demo` and `make test`.
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: demo test bench fuzz

demo:
	scripts/install-deps.sh
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVSDK_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS)
	scripts/demo.sh build/release

test:
	scripts/install-deps.sh
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DVSDK_SANITIZE=ON -DVSDK_BUILD_BENCHMARKS=ON
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

# Benchmarks measure a release build; each program prints its figures against its reference.
bench:
	scripts/install-deps.sh
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVSDK_BUILD_TESTS=OFF -DVSDK_BUILD_BENCHMARKS=ON
	cmake --build build/bench -j $(JOBS)
	for program in build/bench/bench/bench_*; do echo "== $$program"; "$$program" || exit 1; done

# Each fuzz target runs five minutes; inputs that fail land in fuzz/failures/<name>/, which
# `make test` replays from then on.
fuzz:
	scripts/install-deps.sh
	@command -v clang++ >/dev/null || { echo "fuzz: error: clang++ is needed (apt-get install clang)" >&2; exit 1; }
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVSDK_BUILD_TESTS=OFF -DVSDK_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzzers
	for program in build/fuzz/fuzz/fuzz_*; do \
	  name=$${program##*/fuzz_}; mkdir -p build/fuzz/corpus/$$name fuzz/failures/$$name; \
	  "$$program" -max_total_time=300 -timeout=1 -artifact_prefix=fuzz/failures/$$name/ \
	    build/fuzz/corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

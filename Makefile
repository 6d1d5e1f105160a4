# The two set-up commands for a fresh Debian machine: `make demo` and `make test`.
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: demo test bench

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

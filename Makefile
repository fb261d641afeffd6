# Front door: `make run ARGS='...'` and `make test`.
JOBS ?= $(shell nproc)
WERROR ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS ?=

.PHONY: all deps build run test test-asan bench clean

all: build

deps:
	@sh scripts/install-deps

build/build.ninja: CMakeLists.txt | deps
	cmake -S . -B build -G Ninja -DZIVRA_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

run: build
	./build/zivra $(ARGS)

test: build
	cd build && ctest --output-on-failure --timeout 300 --repeat until-pass:2 -j $(JOBS)

build-asan/build.ninja: CMakeLists.txt | deps
	CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DZIVRA_SANITIZE=ON -DZIVRA_WERROR=$(WERROR) $(CMAKE_FLAGS)

test-asan: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure --timeout 300 --repeat until-pass:2 -j $(JOBS) -L unit

bench: build
	@sh scripts/install-deps --bench
	@for b in bench/*.sh; do [ -f "$$b" ] && sh "$$b" build; done; true

clean:
	rm -rf build build-asan

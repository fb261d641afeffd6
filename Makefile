# Front door: `make run ARGS='...'` and `make test`.
JOBS ?= $(shell nproc)
WERROR ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build run test test-asan fuzz bench clean fonts install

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
	cd build && ctest --output-on-failure --timeout 300 -j $(JOBS)

build-asan/build.ninja: CMakeLists.txt | deps
	CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DZIVRA_SANITIZE=ON -DZIVRA_FUZZ=ON -DZIVRA_WERROR=$(WERROR) $(CMAKE_FLAGS)

test-asan: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure --timeout 300 -j $(JOBS) -L unit

# Long fuzz runs: FUZZ_SECONDS per target, FUZZ_JOBS targets at a time,
# FUZZ_TARGETS to pick some (default all); corpora grow in build-fuzz/.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 4
FUZZ_TARGETS ?=
build-fuzz/build.ninja: CMakeLists.txt | deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZIVRA_SANITIZE=ON -DZIVRA_FUZZ=ON -DZIVRA_TESTS=OFF -DZIVRA_WERROR=$(WERROR) $(CMAKE_FLAGS)

fuzz: deps build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS)
	FUZZ_JOBS=$(FUZZ_JOBS) sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: build
	@sh scripts/install-deps --bench
	@for b in bench/*.sh; do [ -f "$$b" ] && sh "$$b" build; done; true

# Regenerates the built-in letter images (the output is committed).
fonts: deps
	mkdir -p build
	$(CXX) -O2 -o build/gen_font_data tools/gen_font_data.cpp $$(pkg-config --cflags --libs freetype2 zlib)
	./build/gen_font_data /usr/share/fonts/truetype/dejavu display/font/font_data.cpp tools

# Installs the program, its man page and the manual under $(PREFIX), staged
# below $(DESTDIR) when it is given.  The prefix is part of the build (the
# manual's path is compiled in), so it is set before building.
install: deps build/build.ninja
	cmake -S . -B build -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build build -j $(JOBS) --target zivra
	DESTDIR=$(DESTDIR) cmake --install build

clean:
	rm -rf build build-asan build-fuzz

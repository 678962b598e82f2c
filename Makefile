# Two commands do all set-up on a fresh machine:
#   make run   installs what is missing, builds the release preset and starts the program
#   make test  installs what is missing, builds, starts the test services and runs every test
JOBS ?= $(shell nproc)

.PHONY: all deps build test test-asan test-tsan fuzz run bench clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

test: deps
	@bash scripts/run-tests.sh

# The whole suite under the address and undefined-behaviour sanitizers, with
# the test services.
test-asan: deps
	@QRX_PRESET=asan bash scripts/run-tests.sh

test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# Builds the fuzz targets (clang) and runs each over its saved inputs.
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	bash scripts/run-fuzz.sh build/fuzz

run: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	build/release/bin/quorixg

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)

clean:
	rm -rf build

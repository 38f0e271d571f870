# The two set-up commands: `make run` and `make test`.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: run test test-movies test-sanitize fuzz build clean

run: build
	./$(BUILD)/halvorin

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Every movie of the movie matrix through every road (`make test` runs a slice), with glibc's heap checks on.
# The matrix's rows are listed when the tests are, so the whole matrix runs through the script, not CTest.
test-movies: build
	./scripts/movie-matrix $(BUILD) $(JOBS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) --parallel $(JOBS)

$(BUILD)/build.ninja: build/.deps
	cmake -S . -B $(BUILD) -G Ninja

test-sanitize: $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) --parallel $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900
	./scripts/movie-matrix $(SANITIZE_BUILD) $(JOBS)

$(SANITIZE_BUILD)/build.ninja: build/.deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DHALVORIN_SANITIZE=ON

# Each fuzz target runs for FUZZ_SECONDS from its seeds, built by clang with libFuzzer; findings land in
# $(FUZZ_BUILD)/fuzz/findings.
fuzz: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) --parallel $(JOBS) --target StoredFormFuzz MovieFuzz fuzz-seeds
	./scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

$(FUZZ_BUILD)/build.ninja: build/.deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DHALVORIN_FUZZ=ON

# Packages are checked once, and again only when the list changes.
build/.deps: scripts/install-deps
	./scripts/install-deps
	@mkdir -p build && touch $@

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)

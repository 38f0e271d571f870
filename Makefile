# The two set-up commands: `make run` and `make test`.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: run test test-sanitize build clean

run: build
	./$(BUILD)/halvorin

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) --parallel $(JOBS)

$(BUILD)/build.ninja: build/.deps
	cmake -S . -B $(BUILD) -G Ninja

test-sanitize: $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) --parallel $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

$(SANITIZE_BUILD)/build.ninja: build/.deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DHALVORIN_SANITIZE=ON

# Packages are checked once, and again only when the list changes.
build/.deps: scripts/install-deps
	./scripts/install-deps
	@mkdir -p build && touch $@

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)

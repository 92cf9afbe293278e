# The README's two commands: `make run` and `make test`. Both install what is
# missing, configure and build first, so they work on a fresh machine.
JOBS ?= $(shell nproc)

.PHONY: deps run test bench build-dev build-release build-bench clean

deps:
	bash scripts/install-deps.sh

build/release/build.ninja: | deps
	cmake --preset release

build/dev/build.ninja: | deps
	cmake --preset dev

build-release: deps build/release/build.ninja
	cmake --build --preset release -j $(JOBS)

build-dev: deps build/dev/build.ninja
	cmake --build --preset dev -j $(JOBS)

build/bench/build.ninja: | deps
	cmake --preset bench

build-bench: deps build/bench/build.ninja
	cmake --build --preset bench -j $(JOBS)

# Prints figures (name, value, unit); never passes or fails.
bench: build-bench
	bash bench/run.sh build/bench

run: build-release
	./build/release/src/tallybrook $(ARGS)

AGENTS := $(CURDIR)/build/npm/node_modules/.bin

test: build-dev
	bash scripts/install-agents.sh
	@[ -x "$(AGENTS)/codex" ] && export TB_TEST_CODEX_BINARY="$(AGENTS)/codex"; \
	[ -x "$(AGENTS)/claude" ] && export TB_TEST_CLAUDE_BINARY="$(AGENTS)/claude"; \
	ctest --preset dev -j $(JOBS)

clean:
	rm -rf build

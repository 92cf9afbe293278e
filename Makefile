# The README's two commands: `make run` and `make test`. Both install what is
# missing, configure and build first, so they work on a fresh machine.
JOBS ?= $(shell nproc)
# One test per core: with twice as many, tests that wait on drawing or on a
# loopback peer's timing failed under the load.
TEST_JOBS ?= $(JOBS)

# The compiler cache keys on paths relative to the checkout, so a clone in
# another folder finds what an earlier build made (see CMakeLists.txt).
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
export CCACHE_MAXSIZE ?= 30G

.PHONY: deps run test test-release bench build-dev build-release build-release-tests build-bench install-user clean

deps:
	bash scripts/install-deps.sh

build/release/build.ninja: | deps
	cmake --preset release

build/dev/build.ninja: | deps
	cmake --preset dev

# CMake 3.25 does not run moc on a header that joins a globbed folder of an
# existing build; dropping the moc steps' stamps makes them look again (moc
# itself reruns only for headers that changed).
define refresh-moc
	rm -f build/$(1)/src/*_autogen/timestamp build/$(1)/tests/*_autogen/timestamp
endef

build-release: deps build/release/build.ninja
	$(call refresh-moc,release)
	cmake --build --preset release -j $(JOBS)

build-dev: deps build/dev/build.ninja
	$(call refresh-moc,dev)
	cmake --build --preset dev -j $(JOBS)

build/bench/build.ninja: | deps
	cmake --preset bench

build-bench: deps build/bench/build.ninja
	cmake --build --preset bench -j $(JOBS)

# Prints figures (name, value, unit); never passes or fails.
bench: build-bench
	bash bench/run.sh build/bench

# The per-user install under ~/.local (see scripts/install-user.sh).
install-user: deps
	JOBS=$(JOBS) bash scripts/install-user.sh

run: build-release
	./build/release/src/tallybrook $(ARGS)

AGENTS := $(CURDIR)/build/npm/node_modules/.bin

# Points the tests at the real agents when they are installed.
define with-agents
	[ -x "$(AGENTS)/codex" ] && export TB_TEST_CODEX_BINARY="$(AGENTS)/codex"; \
	[ -x "$(AGENTS)/claude" ] && export TB_TEST_CLAUDE_BINARY="$(AGENTS)/claude";
endef

test: build-dev
	bash scripts/install-agents.sh
	@$(with-agents) ctest --preset dev -j $(TEST_JOBS)

# The optimised tree with the test binaries (`make run` keeps working on it).
build-release-tests: deps
	cmake --preset release -DTB_BUILD_TESTS=ON
	$(call refresh-moc,release)
	cmake --build --preset release -j $(JOBS)

# The same suite on the optimised build users run: faults that only show with
# the optimiser (or without the sanitizers' slower timing) surface here. The
# release tree then also holds the test binaries; `make run` keeps working on it.
test-release: build-release-tests
	bash scripts/install-agents.sh
	@$(with-agents) ctest --test-dir build/release --output-on-failure --no-tests=error --timeout 300 -j $(TEST_JOBS)

clean:
	rm -rf build

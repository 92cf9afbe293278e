# The README's two commands: `make run` and `make test`. Both install what is
# missing, configure and build first, so they work on a fresh machine.
JOBS ?= $(shell nproc)

.PHONY: deps run test build-dev build-release clean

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

run: build-release
	./build/release/src/tallybrook $(ARGS)

test: build-dev
	ctest --preset dev -j $(JOBS)

clean:
	rm -rf build

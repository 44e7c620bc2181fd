# Tolvar: `make run` starts the desktop app, `make test` runs every test.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
PORT ?= 5173
export NODE_PATH := /usr/share/nodejs

.PHONY: all bootstrap wasm web native build run serve test test-engine test-native test-node test-e2e test-desktop bench fuzz clean

all: build

bootstrap:
	@tools/bootstrap

# The engine in WebAssembly, for the web view and the Node tests.
wasm: bootstrap
	@test -f build-wasm/build.ninja || emcmake cmake -S . -B build-wasm -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-wasm -j $(JOBS)

# The shell bundle in dist/.
web: wasm
	@node tools/build-web.mjs

# The host, the native engine, its tool and the tests.
native: web
	@test -f build/build.ninja || cmake -S . -B build -G Ninja >/dev/null
	@cmake --build build -j $(JOBS)

build: native

run: build
	./build/tolvar

serve: web
	node tools/serve.mjs --port $(PORT)

test: build
	@tools/run-tests

# One layer each: the native suites (engine and host), the Node tests against
# the WebAssembly engine, the browser tests, the desktop tests under Xvfb.
test-native test-node test-e2e test-desktop: build
	@tools/run-tests $(@:test-%=%)

# The native engine tests alone, without the WebAssembly build or the host.
test-engine: bootstrap
	@test -f build-engine/build.ninja || cmake -S . -B build-engine -G Ninja -DTOLVAR_ENGINE_ONLY=ON >/dev/null
	@cmake --build build-engine -j $(JOBS) --target engine_tests
	@ctest --test-dir build-engine --output-on-failure -j $(JOBS)

bench: build
	@tools/bootstrap --bench
	@tools/run-bench

# FUZZ_SECONDS=n runs each target for n seconds (60 unless given).
fuzz: bootstrap
	@JOBS=$(JOBS) tools/run-fuzz

clean:
	rm -rf build build-engine build-wasm build-fuzz dist

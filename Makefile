# The two commands of the README: `make test` and `make demo`. Both install what the
# build needs on a fresh Debian machine first.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
DEB_PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev \
	libzip-dev zlib1g-dev libvterm-dev unzip groff-base man-db dpkg-dev clang-format \
	telnet tmux socat lintian lrzsz

.PHONY: all deps configure build test test-faults test-asan demo bench fuzz fuzz-smoke fuzz-deps clean

all: build

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 -LE faults_full

# The whole injection sweep: every k of every kind of call with every error, in every
# scenario (hours; `make test` runs a sample of it). FAULT_ERRORS=EINTR,EAGAIN (say) tries
# only those errors.
FAULT_ERRORS ?=
test-faults: build
	cd $(BUILD) && FOLIO_FAULTS_RUN=1 FOLIO_FAULT_ERRORS=$(FAULT_ERRORS) ctest --output-on-failure -j $(JOBS) \
	  -L faults_full; status=$$?; \
	  tests/sweep/folio_sweep --summary | tail -n 1; exit $$status

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFOLIO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

demo: build
	@sh tests/demo.sh $(BUILD)

bench: build
	@sh tests/bench/run.sh $(BUILD)

# Every fuzz target for FUZZ_SECONDS seconds (clang and libFuzzer, build in build-fuzz).
FUZZ_SECONDS ?= 60
fuzz: deps fuzz-deps
	@sh tests/fuzz/run.sh $(FUZZ_SECONDS)

# A short pass of every fuzz target on its seed corpus, as CI runs it.
fuzz-smoke: deps fuzz-deps
	@sh tests/fuzz/smoke.sh

fuzz-deps:
	@$(MAKE) --no-print-directory deps DEB_PACKAGES="$(FUZZ_PACKAGES)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# The Debian package (folioscope_<version>_<arch>.deb in the build folder).
.PHONY: package
package: build
	cd $(BUILD) && cpack -G DEB

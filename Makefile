# The two commands of the README: `make run` and `make test`.
# Both install what they need first (scripts/install-deps), then build with CMake and Ninja.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs: FUZZ_SECONDS for `make fuzz`, FUZZ_CI_SECONDS within `make test`.
FUZZ_SECONDS ?= 120
FUZZ_CI_SECONDS ?= 20
FUZZ_PARALLEL ?= 4
SAMPLE ?= samples/referral_letter.txt
PACKAGE_BUILD ?= build-package
BUNDLE_BUILD ?= build-bundle
BUNDLE_DIR ?= $(BUNDLE_BUILD)/Quillmere

.PHONY: deps configure build run run-cli screenshots test test-release test-asan test-fuzz fuzz fuzz-build format format-check bench clean \
        package bundle test-package windows-deps windows test-windows windows-installer

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The desktop program (it needs a display; on a machine without one, use xvfb-run).
# Only the program and what it links are built, not the tests and benchmarks.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target quillmere
	$(BUILD)/app/quillmere

# The command-line front end on the shipped sample: the masked text, then the removal report.
run-cli: configure
	cmake --build $(BUILD) -j $(JOBS) --target quillmere-cli
	$(BUILD)/cli/quillmere-cli mask $(SAMPLE)

# Pictures of the desktop program's screens in $(BUILD)/screenshots (offscreen, no display needed),
# and in $(BUILD)/screenshots/dark as a dark desktop palette leaves them.
screenshots: configure
	cmake --build $(BUILD) -j $(JOBS) --target quillmere-screenshots
	QT_QPA_PLATFORM=offscreen $(BUILD)/tools/screenshots/quillmere-screenshots $(BUILD)/screenshots
	QT_QPA_PLATFORM=offscreen $(BUILD)/tools/screenshots/quillmere-screenshots --dark $(BUILD)/screenshots/dark

test: deps format-check test-release test-asan test-fuzz

test-release: build
	scripts/with-secret-service ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built again with AddressSanitizer and UndefinedBehaviorSanitizer;
# any sanitizer report aborts the test that caused it and fails the run.
# intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 (and of LLVM up to 16) takes a
# dynamic TLS block whose address ends in a particular offset for one with an old glibc header
# and reads a wrong range from it, so LeakSanitizer's tracer now and then dies at exit in a
# program that has opened one of our modules (they hold thread_local messages). The leak check
# itself stays on.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON -DQM_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	scripts/with-secret-service ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# libFuzzer targets (fuzz/) built with clang, coverage, ASan and UBSan; run each for a while,
# seeded from the test fixtures. Findings go to $(FUZZ_BUILD)/findings, and fail the run.
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DQM_FUZZ=ON -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF -DQM_QT=OFF \
	  -DQM_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

test-fuzz: fuzz-build
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_CI_SECONDS) $(FUZZ_PARALLEL)

format:
	scripts/check-format --fix

format-check: deps
	scripts/check-format

bench: build
	@echo "benchmarks are in $(BUILD)/bench; see README.md"
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/bench_desktop

# The Debian package: $(PACKAGE_BUILD)/quillmere_VERSION_ARCH.deb (system layout under /usr).
# Built with Debian's hardening flags as dpkg-buildflags gives them (stack protector,
# _FORTIFY_SOURCE, RELRO, BIND_NOW), and reproducibly: every time stamp in the package is
# SOURCE_DATE_EPOCH, by default the time of the last commit.
PACKAGE_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: deps
	epoch=$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2>/dev/null)}; \
	if [ -n "$$epoch" ]; then export SOURCE_DATE_EPOCH=$$epoch; fi; \
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DQM_BUNDLE=OFF -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(PACKAGE_FLAGS) CPPFLAGS) $$($(PACKAGE_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(PACKAGE_FLAGS) LDFLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$($(PACKAGE_FLAGS) LDFLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$$($(PACKAGE_FLAGS) LDFLAGS)" && \
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) && \
	cd $(PACKAGE_BUILD) && cpack -G DEB
	@ls $(PACKAGE_BUILD)/*.deb

# The self-contained folder $(BUNDLE_DIR), and the same folder packed as an archive.
bundle: deps
	cmake -S . -B $(BUNDLE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DQM_BUNDLE=ON -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF
	cmake --build $(BUNDLE_BUILD) -j $(JOBS)
	rm -rf $(BUNDLE_DIR)
	cmake --install $(BUNDLE_BUILD) --prefix $(BUNDLE_DIR) --strip
	cd $(BUNDLE_BUILD) && cpack
	@echo "folder: $(BUNDLE_DIR)"

# Installs the package and the folder on fresh Debian 12 machines (slow; needs root): see README.md.
test-package:
	tools/test-package.sh

# Windows, cross-built here with MinGW-w64 and tested under Wine (not part of `make test`: the
# first build of the dependencies from Debian's sources is long; see README.md).
WINDOWS_BUILD ?= build-windows

windows-deps:
	packaging/windows/install-host-deps
	packaging/windows/build-deps

# The programs, the tests and the folder $(WINDOWS_BUILD)/Quillmere.
windows: windows-deps
	packaging/windows/build-project $(WINDOWS_BUILD)

# The core and CLI tests under Wine, the CLI's output against the Linux build's, the window's
# screenshot, and the installer when it has been built.
test-windows: windows build
	packaging/windows/test-windows $(WINDOWS_BUILD) $(BUILD)

# $(WINDOWS_BUILD)/Quillmere-Setup-VERSION.exe (NSIS).
windows-installer: windows
	packaging/windows/make-installer $(WINDOWS_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) $(BUNDLE_BUILD) $(WINDOWS_BUILD)

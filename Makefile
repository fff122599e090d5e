# The two commands of the README: `make run` and `make test`. Both install what is missing first.
RELEASE_DIR := build/release
TEST_DIR    := build/test
FUZZ_DIR    := build/fuzz
FUZZ_SECONDS ?= 60
CMAKE_GEN   := -G Ninja

.PHONY: deps release run run-headless test fuzz bench windows dist clean

deps:
	@scripts/install-deps

# UPDATE_PUBLIC_KEYS: the public key files whose releases the built programs accept (README,
# "Publishing an update"); without any, a build offers no update.
UPDATE_PUBLIC_KEYS ?=
update_keys = $(abspath $(UPDATE_PUBLIC_KEYS))

release: deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVORANDEL_TESTS=OFF -DVORANDEL_BENCH=ON \
	  -DUPDATE_PUBLIC_KEYS="$(update_keys)"
	cmake --build $(RELEASE_DIR)

run: release
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display is available (DISPLAY is not set)." >&2; \
	  echo "make run: start it on a virtual display instead:  make run-headless" >&2; \
	  exit 1; fi
	$(RELEASE_DIR)/bin/vorandel

# The same on a virtual display (Xvfb, installed by deps), for a machine without one.
run-headless: release
	xvfb-run -a -s "-screen 0 1280x800x24" $(RELEASE_DIR)/bin/vorandel

test: deps
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVORANDEL_SANITIZE=ON -DVORANDEL_BENCH=OFF
	cmake --build $(TEST_DIR)
	cd $(TEST_DIR) && ctest --output-on-failure -j2 --timeout 900

# Every fuzz target for FUZZ_SECONDS each (libFuzzer, clang); stops at the first finding.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVORANDEL_FUZZ=ON -DVORANDEL_TESTS=OFF -DVORANDEL_BENCH=OFF
	cmake --build $(FUZZ_DIR) --target fuzz_targets
	FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/run $(FUZZ_DIR)

bench: release windows
	bench/run $(RELEASE_DIR)

# Signed release files and their version replies (README, "Publishing an update"):
#   make dist BASE_URL=https://downloads.example.com/vorandel NOTES=release-notes.txt \
#             SIGNING_KEY=~/.vorandel/release.key UPDATE_PUBLIC_KEYS=keys/release.pub
# optionally AUTHENTICODE_PFX=cert.pfx (password in AUTHENTICODE_PASSWORD), AUTHENTICODE_TIMESTAMP=URL,
# and PREVIOUS=<folder of earlier release files> for patches from them.
# The Windows program is cross-built first (README, "Windows build").
WINDOWS_DIR := build/windows
WINDOWS_EXE ?= $(WINDOWS_DIR)/build/bin/vorandel.exe
windows: deps
	UPDATE_PUBLIC_KEYS="$(update_keys)" scripts/cross-build-windows $(WINDOWS_DIR)

dist:
	@[ -n "$(SIGNING_KEY)" ] || { echo "make dist: give SIGNING_KEY=<minisign secret key file>" >&2; exit 1; }
	@[ -n "$(UPDATE_PUBLIC_KEYS)" ] || { echo "make dist: give UPDATE_PUBLIC_KEYS=<public key file>..." >&2; exit 1; }
	$(MAKE) release windows UPDATE_PUBLIC_KEYS="$(update_keys)"
	@# (The Windows program is looked for only now: make expands a recipe's lines before the first runs.)
	scripts/dist --base-url "$(BASE_URL)" --notes "$(NOTES)" --signing-key "$(SIGNING_KEY)" \
	  --public-keys "$(update_keys)" --release-tool $(RELEASE_DIR)/bin/vorandel_release \
	  --linux $(RELEASE_DIR)/bin/vorandel $$([ -f "$(WINDOWS_EXE)" ] && echo --windows "$(WINDOWS_EXE)") \
	  $(if $(AUTHENTICODE_PFX),--authenticode-pfx "$(AUTHENTICODE_PFX)") \
	  $(if $(AUTHENTICODE_TIMESTAMP),--authenticode-timestamp "$(AUTHENTICODE_TIMESTAMP)") \
	  $(if $(PREVIOUS),--previous "$(PREVIOUS)")

clean:
	rm -rf build

# Sourced by the benchmark scripts: the machine facts printed before any figure (ratios move
# with the processor, its caches, the kernel and the load, so they are read together), and
# helpers for the key=value lines of the measuring programs.

machine_facts() {
  local model caches
  model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
  caches=$(getconf -a 2>/dev/null | awk '$1 ~ /^LEVEL[123]_(D)?CACHE_SIZE$/ && $2 > 0 {
    sub(/_D?CACHE_SIZE/, "", $1); printf "%s %d KiB  ", $1, $2 / 1024 }')
  echo "processor: ${model:-unknown} ($(nproc) cores)"
  echo "caches:    ${caches:-unknown}"
  echo "kernel:    $(uname -sr)"
  echo "load:      $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
# The value of `name=<number>` in the lines on standard input.
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

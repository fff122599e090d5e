# What the launcher's tool programs share. Each tool program sources this file from its own
# folder into its own namespace, so tools loaded into the launcher stay apart from each other.

# Widget path of a child $name of $parent.
proc child_path {parent name} {
    expr {$parent eq "." ? ".$name" : "$parent.$name"}
}

# Per-user data directory of the launcher's tools, created when missing.
proc data_dir {} {
    if {$::tcl_platform(platform) eq "windows" && [info exists ::env(APPDATA)]} {
        set dir [file join $::env(APPDATA) Vorandel]
    } elseif {[info exists ::env(XDG_DATA_HOME)] && $::env(XDG_DATA_HOME) ne ""} {
        set dir [file join $::env(XDG_DATA_HOME) vorandel]
    } else {
        set dir [file join $::env(HOME) .local share vorandel]
    }
    file mkdir $dir
    return $dir
}

# Text of a UTF-8 file, without a leading byte order mark.
proc read_utf8 {path} {
    set ch [open $path r]
    try {
        fconfigure $ch -encoding utf-8
        return [string trimleft [read $ch] \uFEFF]
    } finally {
        close $ch
    }
}

# Writes $text as UTF-8 through a temporary file beside $path, so a failed write leaves an
# existing file as it was. $translation is fconfigure's (binary keeps line ends as given).
proc write_utf8 {path text {translation auto}} {
    set tmp $path.tmp
    set ch [open $tmp w]
    try {
        fconfigure $ch -encoding utf-8 -translation $translation
        puts -nonewline $ch $text
        close $ch
    } on error {message options} {
        catch {close $ch}
        file delete -force $tmp
        return -options $options $message
    }
    file rename -force $tmp $path
}

variable PLACEHOLDER {\{\{\s*([^{}]+?)\s*\}\}}

# Placeholder names of $text ({{名称}}), each once, in order of first appearance.
proc placeholders {text} {
    variable PLACEHOLDER
    set names {}
    foreach {-> name} [regexp -all -inline $PLACEHOLDER $text] {
        if {$name ni $names} { lappend names $name }
    }
    return $names
}

# {text missing}: $text with every placeholder whose name is a key of the dict $values replaced
# by its value, inserted literally; the other placeholders stay as they are and their names,
# each once, make up missing.
proc fill_placeholders {text values} {
    variable PLACEHOLDER
    set out ""
    set missing {}
    set start 0
    foreach {range name} [regexp -all -inline -indices $PLACEHOLDER $text] {
        lassign $range from to
        set key [string range $text {*}$name]
        append out [string range $text $start [expr {$from - 1}]]
        if {[dict exists $values $key]} {
            append out [dict get $values $key]
        } else {
            append out [string range $text $from $to]
            if {$key ni $missing} { lappend missing $key }
        }
        set start [expr {$to + 1}]
    }
    append out [string range $text $start end]
    return [list $out $missing]
}

# A tool's window: a toplevel under $parent named $prefix and the object's own name, titled
# and sized. The object lives as long as its window. Methods of subclasses find the tool's
# procedures through the namespace path set here.
oo::class create ToolWindow {
    variable win

    constructor {parent prefix title geometry} {
        set ns [namespace qualifiers [self class]]
        namespace path [linsert [namespace path] end [expr {$ns eq "" ? "::" : $ns}]]
        set win [toplevel [child_path $parent $prefix[string tolower [namespace tail [self]]]]]
        wm title $win $title
        wm geometry $win $geometry
        bind $win <Destroy> [list apply {{obj w top} {
            if {$w eq $top && [info object isa object $obj]} { $obj destroy }
        }} [self] %W $win]
    }

    method window {} { return $win }
    method focus_force {} { focus -force $win }
}

# Runs $class as the main program when the file being sourced is the program Tcl was started
# with: one window, and the program ends when it is closed.
proc run_if_main_program {class} {
    if {![info exists ::argv0] || [file normalize $::argv0] ne [file normalize [info script]]} return
    wm withdraw .
    set app [$class new .]
    $app focus_force
    tkwait window [$app window]
    destroy .
}

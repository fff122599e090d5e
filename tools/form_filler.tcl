# 投标表格填写: keeps the company's data in the user's data directory and fills the
# {{字段}} fields of a bid form template (a UTF-8 text file) from it.
# In-process: the launcher sources this file into its own namespace and calls [App new parent].
# Stand-alone: run as the main program, it opens its window and ends when it is closed.
package require Tk

variable FIELDS {公司名称 统一社会信用代码 法定代表人 注册地址 联系人 联系电话 电子邮箱 开户银行 银行账号}

# Per-user data directory of the launcher's tools.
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

proc company_file {} { file join [data_dir] company.txt }

# Company data as a dict, from lines "字段<TAB>内容"; empty when nothing is saved yet.
proc load_company {path} {
    set data {}
    if {![file exists $path]} { return $data }
    set ch [open $path r]
    fconfigure $ch -encoding utf-8
    foreach line [split [read $ch] \n] {
        set tab [string first \t $line]
        if {$tab > 0} {
            dict set data [string range $line 0 [expr {$tab - 1}]] \
                [string map {\\n \n \\t \t \\\\ \\} [string range $line [expr {$tab + 1}] end]]
        }
    }
    close $ch
    return $data
}

# Writes the dict to $path through a temporary file, so a failed write loses nothing.
proc save_company {path data} {
    set tmp $path.tmp
    set ch [open $tmp w]
    fconfigure $ch -encoding utf-8
    dict for {key value} $data {
        puts $ch "$key\t[string map {\\ \\\\ \n \\n \t \\t} $value]"
    }
    close $ch
    file rename -force $tmp $path
}

# The form with every {{字段}} known in $data filled in; returns {text unfilled-names}.
proc fill_form {text data} {
    set out ""
    set start 0
    set missing {}
    foreach {range name} [regexp -all -inline -indices {\{\{\s*([^{}]+?)\s*\}\}} $text] {
        lassign $range from to
        set key [string range $text {*}$name]
        append out [string range $text $start [expr {$from - 1}]]
        if {[dict exists $data $key] && [dict get $data $key] ne ""} {
            append out [dict get $data $key]
        } else {
            append out [string range $text $from $to]
            if {$key ni $missing} { lappend missing $key }
        }
        set start [expr {$to + 1}]
    }
    append out [string range $text $start end]
    return [list $out $missing]
}

proc child_path {parent name} {
    expr {$parent eq "." ? ".$name" : "$parent.$name"}
}

oo::class create App {
    variable win entries status

    constructor {parent} {
        set ns [namespace qualifiers [self class]]
        namespace path [linsert [namespace path] end [expr {$ns eq "" ? "::" : $ns}]]
        set win [toplevel [child_path $parent formfiller[string tolower [namespace tail [self]]]]]
        wm title $win "投标表格填写"
        wm geometry $win 520x440
        set font {{微软雅黑} 10}
        set form [frame $win.form]
        pack $form -fill both -expand 1 -padx 10 -pady 8
        set data [load_company [company_file]]
        set row 0
        set entries {}
        foreach field [set [namespace qualifiers [self class]]::FIELDS] {
            label $form.l$row -text $field -font $font -anchor e
            set e [entry $form.e$row -font $font]
            if {[dict exists $data $field]} { $e insert 0 [dict get $data $field] }
            grid $form.l$row $e -sticky ew -pady 2
            dict set entries $field $e
            incr row
        }
        grid columnconfigure $form 1 -weight 1
        set bar [frame $win.bar]
        pack $bar -fill x -padx 10
        button $bar.save -text "保存资料" -font $font -command [list [self] save]
        button $bar.fill -text "选择表格并填写…" -font $font -command [list [self] fill_file]
        pack $bar.save $bar.fill -side left -padx 4
        set status [label $win.status -text "资料保存在：[company_file]" -font $font -anchor w]
        pack $status -fill x -padx 10 -pady 6
        bind $win <Destroy> [list apply {{obj w top} {
            if {$w eq $top && [info object isa object $obj]} { $obj destroy }
        }} [self] %W $win]
    }

    method window {} { return $win }
    method focus_force {} { focus -force $win }

    method data {} {
        set data {}
        dict for {field e} $entries { dict set data $field [string trim [$e get]] }
        return $data
    }

    method save {} {
        if {[catch {save_company [company_file] [my data]} err]} {
            tk_messageBox -parent $win -icon error -title "保存失败" -message $err
        } else {
            $status configure -text "公司资料已保存"
        }
    }

    method fill_file {} {
        set in [tk_getOpenFile -parent $win -title "选择表格模板"]
        if {$in eq ""} return
        set out [tk_getSaveFile -parent $win -title "保存填好的表格" -initialfile "已填写_[file tail $in]"]
        if {$out eq ""} return
        if {[catch {
            set ch [open $in r]; fconfigure $ch -encoding utf-8; set text [read $ch]; close $ch
            lassign [fill_form $text [my data]] filled missing
            set ch [open $out w]; fconfigure $ch -encoding utf-8; puts -nonewline $ch $filled; close $ch
        } err]} {
            tk_messageBox -parent $win -icon error -title "填写失败" -message $err
            return
        }
        set note [expr {[llength $missing] ? "，未填写：[join $missing 、]" : ""}]
        $status configure -text "已保存：[file tail $out]$note"
    }
}

# Stand-alone run: this file is the main program.
if {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize [info script]]} {
    wm withdraw .
    set app [App new .]
    $app focus_force
    tkwait window [$app window]
    destroy .
}

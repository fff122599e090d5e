# 投标文件生成: fills the {{占位符}} placeholders of a document template (a UTF-8 text file:
# .txt, .md, .html, ...) from a form and saves the result.
# In-process: the launcher sources this file into its own namespace and calls [App new parent].
# Stand-alone: run as the main program, it opens its window and ends when it is closed.
package require Tk

# Placeholder names of $text ({{名称}}), each once, in order of first appearance.
proc placeholders {text} {
    set names {}
    foreach {-> name} [regexp -all -inline {\{\{\s*([^{}]+?)\s*\}\}} $text] {
        if {$name ni $names} { lappend names $name }
    }
    return $names
}

# $text with every placeholder whose name is a key of the dict $values replaced by its value;
# other placeholders stay as they are. Values are inserted literally.
proc fill_template {text values} {
    set out ""
    set start 0
    foreach {range name} [regexp -all -inline -indices {\{\{\s*([^{}]+?)\s*\}\}} $text] {
        lassign $range from to
        set key [string range $text {*}$name]
        append out [string range $text $start [expr {$from - 1}]]
        if {[dict exists $values $key]} {
            append out [dict get $values $key]
        } else {
            append out [string range $text $from $to]
        }
        set start [expr {$to + 1}]
    }
    append out [string range $text $start end]
}

proc read_utf8 {path} {
    set ch [open $path r]
    fconfigure $ch -encoding utf-8
    set text [read $ch]
    close $ch
    return [string trimleft $text \uFEFF]
}

proc write_utf8 {path text} {
    set ch [open $path w]
    fconfigure $ch -encoding utf-8
    puts -nonewline $ch $text
    close $ch
}

proc child_path {parent name} {
    expr {$parent eq "." ? ".$name" : "$parent.$name"}
}

oo::class create App {
    variable win template names form status

    constructor {parent} {
        set ns [namespace qualifiers [self class]]
        namespace path [linsert [namespace path] end [expr {$ns eq "" ? "::" : $ns}]]
        set template ""
        set names {}
        set win [toplevel [child_path $parent docbuilder[string tolower [namespace tail [self]]]]]
        wm title $win "投标文件生成"
        wm geometry $win 560x480
        set font {{微软雅黑} 10}
        set bar [frame $win.bar]
        pack $bar -fill x -padx 10 -pady 8
        button $bar.open -text "打开模板…" -font $font -command [list [self] open_template]
        button $bar.save -text "生成并保存…" -font $font -command [list [self] save_result]
        pack $bar.open $bar.save -side left -padx 4
        set form [frame $win.form]
        pack $form -fill both -expand 1 -padx 10
        set status [label $win.status -text "模板中的 {{名称}} 会变成下面的填写项" -font $font -anchor w]
        pack $status -fill x -padx 10 -pady 6
        bind $win <Destroy> [list apply {{obj w top} {
            if {$w eq $top && [info object isa object $obj]} { $obj destroy }
        }} [self] %W $win]
    }

    method window {} { return $win }
    method focus_force {} { focus -force $win }

    # Loads a template and builds one entry per placeholder.
    method load {path} {
        set template [read_utf8 $path]
        set names [placeholders $template]
        destroy {*}[winfo children $form]
        set row 0
        foreach name $names {
            label $form.l$row -text $name -font {{微软雅黑} 10} -anchor e
            entry $form.e$row -font {{微软雅黑} 10}
            grid $form.l$row $form.e$row -sticky ew -pady 2
            incr row
        }
        grid columnconfigure $form 1 -weight 1
        $status configure -text "[file tail $path]：[llength $names] 个填写项"
        return $names
    }

    # Dict of the form's values.
    method values {} {
        set values {}
        set row 0
        foreach name $names {
            dict set values $name [$form.e$row get]
            incr row
        }
        return $values
    }

    method set_value {name value} {
        set row [lsearch -exact $names $name]
        $form.e$row delete 0 end
        $form.e$row insert 0 $value
    }

    method result {} { fill_template $template [my values] }

    method open_template {} {
        set path [tk_getOpenFile -parent $win]
        if {$path eq ""} return
        if {[catch {my load $path} err]} {
            tk_messageBox -parent $win -icon error -title "读取失败" -message $err
        }
    }

    method save_result {} {
        if {$template eq ""} {
            tk_messageBox -parent $win -icon info -title "提示" -message "请先打开文档模板。"
            return
        }
        set path [tk_getSaveFile -parent $win]
        if {$path eq ""} return
        if {[catch {write_utf8 $path [my result]} err]} {
            tk_messageBox -parent $win -icon error -title "保存失败" -message $err
        } else {
            $status configure -text "已保存：$path"
        }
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

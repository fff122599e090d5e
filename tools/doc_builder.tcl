# 投标文件生成: fills the {{占位符}} placeholders of a document template (a UTF-8 text file:
# .txt, .md, .html, ...) from a form and saves the result.
# In-process: the launcher sources this file into its own namespace and calls [App new parent].
# Stand-alone: run as the main program, it opens its window and ends when it is closed.
package require Tk
source -encoding utf-8 [file join [file dirname [info script]] tool_common.tcl]

# $text with every placeholder whose name is a key of the dict $values replaced by its value;
# other placeholders stay as they are. Values are inserted literally.
proc fill_template {text values} {
    lindex [fill_placeholders $text $values] 0
}

oo::class create App {
    superclass ToolWindow
    variable win template names form status

    constructor {parent} {
        next $parent docbuilder "投标文件生成" 560x480
        set template ""
        set names {}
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
    }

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
run_if_main_program App

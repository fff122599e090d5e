# 投标表格填写: keeps the company's data in the user's data directory and fills the
# {{字段}} fields of a bid form template (a UTF-8 text file) from it.
# In-process: the launcher sources this file into its own namespace and calls [App new parent].
# Stand-alone: run as the main program, it opens its window and ends when it is closed.
package require Tk
source -encoding utf-8 [file join [file dirname [info script]] tool_common.tcl]

variable FIELDS {公司名称 统一社会信用代码 法定代表人 注册地址 联系人 联系电话 电子邮箱 开户银行 银行账号}

proc company_file {} { file join [data_dir] company.txt }

# Company data as a dict, from lines "字段<TAB>内容"; empty when nothing is saved yet.
proc load_company {path} {
    set data {}
    if {![file exists $path]} { return $data }
    foreach line [split [read_utf8 $path] \n] {
        set tab [string first \t $line]
        if {$tab > 0} {
            dict set data [string range $line 0 [expr {$tab - 1}]] \
                [string map {\\n \n \\t \t \\\\ \\} [string range $line [expr {$tab + 1}] end]]
        }
    }
    return $data
}

# Writes the dict to $path; a failed write loses nothing.
proc save_company {path data} {
    set text ""
    dict for {key value} $data {
        append text "$key\t[string map {\\ \\\\ \n \\n \t \\t} $value]\n"
    }
    write_utf8 $path $text
}

# The form with every {{字段}} that has a non-empty value in $data filled in; returns
# {text unfilled-names}.
proc fill_form {text data} {
    fill_placeholders $text [dict filter $data value ?*]
}

oo::class create App {
    superclass ToolWindow
    variable win entries status

    constructor {parent} {
        next $parent formfiller "投标表格填写" 520x440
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
    }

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
            lassign [fill_form [read_utf8 $in] [my data]] filled missing
            write_utf8 $out $filled
        } err]} {
            tk_messageBox -parent $win -icon error -title "填写失败" -message $err
            return
        }
        set note [expr {[llength $missing] ? "，未填写：[join $missing 、]" : ""}]
        $status configure -text "已保存：[file tail $out]$note"
    }
}

# Stand-alone run: this file is the main program.
run_if_main_program App

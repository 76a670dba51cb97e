<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
    <context>
        <name>export</name>
        <message>
            <source>内容过多，请分批导入（每次最多 1000 个镜头）。</source>
            <translation>Too much content. Import it in batches (at most 1,000 shots at a time).</translation>
        </message>
        <message>
            <source>单个单元格超过 10000 字，请精简后再导入。</source>
            <translation>A cell is longer than 10,000 characters. Please shorten it and import again.</translation>
        </message>
        <message>
            <source>台词</source>
            <translation>Dialogue</translation>
        </message>
        <message>
            <source>同一个字段不能对应多列，请把重复的列设为忽略。</source>
            <translation>One field can't take several columns. Set the repeated columns to Ignore.</translation>
        </message>
        <message>
            <source>场景时段</source>
            <translation>Time of day</translation>
        </message>
        <message>
            <source>备注</source>
            <translation>Note</translation>
        </message>
        <message>
            <source>字段映射不完整。</source>
            <translation>The field mapping is incomplete.</translation>
        </message>
        <message>
            <source>引号后的内容格式有误，请检查 CSV 文件。</source>
            <translation>Unexpected text after a closing quote. Please check the CSV file.</translation>
        </message>
        <message>
            <source>忽略</source>
            <translation>Ignore</translation>
        </message>
        <message>
            <source>拍摄场景</source>
            <translation>Location</translation>
        </message>
        <message>
            <source>时长(秒)</source>
            <translation>Duration (s)</translation>
        </message>
        <message>
            <source>时长（秒）</source>
            <translation>Duration (s)</translation>
        </message>
        <message>
            <source>时长</source>
            <translation>Duration</translation>
        </message>
        <message>
            <source>景别</source>
            <translation>Framing</translation>
        </message>
        <message>
            <source>有未闭合的双引号，请检查 CSV 文件。</source>
            <translation>A double quote is not closed. Please check the CSV file.</translation>
        </message>
        <message>
            <source>有行的列数超过标题行；含逗号或换行的 CSV 单元格需要用双引号包住。</source>
            <translation>A row has more columns than the title row; CSV cells with commas or line breaks must be in double quotes.</translation>
        </message>
        <message>
            <source>标签</source>
            <translation>Tags</translation>
        </message>
        <message>
            <source>每次最多导入 1000 个镜头，请分批导入。</source>
            <translation>At most 1,000 shots per import. Please import in batches.</translation>
        </message>
        <message>
            <source>没有可导入的镜头。</source>
            <translation>There are no shots to import.</translation>
        </message>
        <message>
            <source>焦段</source>
            <translation>Focal length</translation>
        </message>
        <message>
            <source>画面内容</source>
            <translation>Picture</translation>
        </message>
        <message>
            <source>第 %lld 行：时长「%@」无法识别，请使用秒数或分:秒。</source>
            <translation>Line %lld: the duration “%@” can't be read. Use seconds or minutes:seconds.</translation>
        </message>
        <message>
            <source>第 %lld 行：镜号「%@」重复。</source>
            <translation>Line %lld: the shot number “%@” is repeated.</translation>
        </message>
        <message>
            <source>第 %lld 行：镜号格式不正确。</source>
            <translation>Line %lld: the shot number is not valid.</translation>
        </message>
        <message>
            <source>表格最多支持 64 列。</source>
            <translation>A table can have at most 64 columns.</translation>
        </message>
        <message>
            <source>请包含第一行字段标题，以及至少一个镜头。</source>
            <translation>Include the title row and at least one shot.</translation>
        </message>
        <message>
            <source>请至少选择一列作为画面内容。</source>
            <translation>Choose at least one column as the picture content.</translation>
        </message>
        <message>
            <source>运镜</source>
            <translation>Movement</translation>
        </message>
        <message>
            <source>镜号</source>
            <translation>Shot No.</translation>
        </message>
        <message>
            <source>拍摄计划 PDF</source>
            <translation>Shooting schedule PDF</translation>
        </message>
        <message>
            <source>拍摄计划 PDF 生成失败，请重试</source>
            <translation>Couldn't create the shooting schedule PDF. Please try again.</translation>
        </message>
        <message numerus="yes">
            <source>%@ · %@ · %lld 个镜头</source>
            <translation>
                <numerusform>%@ · %@ · %lld shot</numerusform>
                <numerusform>%@ · %@ · %lld shots</numerusform>
            </translation>
        </message>
        <message>
            <source>%@-分镜.png</source>
            <translation>%@-Storyboard.png</translation>
        </message>
        <message>
            <source>%@-分镜表.csv</source>
            <translation>%@-Storyboard.csv</translation>
        </message>
        <message>
            <source>%@-分镜表.pdf</source>
            <translation>%@-Storyboard.pdf</translation>
        </message>
        <message>
            <source>%@-拍摄计划.pdf</source>
            <translation>%@-Shooting Plan.pdf</translation>
        </message>
        <message>
            <source>%lf 秒</source>
            <translation>%lf s</translation>
        </message>
        <message numerus="yes">
            <source>%lld 个镜头 · 预览前 5 个</source>
            <translation>
                <numerusform>%lld shot · first 5 shown</numerusform>
                <numerusform>%lld shots · first 5 shown</numerusform>
            </translation>
        </message>
        <message>
            <source>%lld 秒</source>
            <translation>%lld s</translation>
        </message>
        <message>
            <source>A4 分页，适合打印 / 发客户</source>
            <translation>A4 pages, for printing or sending to clients</translation>
        </message>
        <message>
            <source>PDF 分镜表</source>
            <translation>storyboard PDF</translation>
        </message>
        <message>
            <source>PDF 含项目进度</source>
            <translation>Include progress in PDF</translation>
        </message>
        <message>
            <source>PDF 生成失败，请重试</source>
            <translation>Couldn't create the PDF. Please try again.</translation>
        </message>
        <message>
            <source>PDF 选项</source>
            <translation>PDF options</translation>
        </message>
        <message>
            <source>Velotide · Korvana</source>
            <translation>Velotide · Korvana</translation>
        </message>
        <message>
            <source>从 Excel / Numbers 复制表格（含标题行），或选择 CSV UTF-8 文件。最多 1000 个镜头；参考图可在导入后添加。</source>
            <translation>Copy a table from LibreOffice or Excel (with its title row), or choose a CSV UTF-8 file. Up to 1000 shots; add reference images after importing.</translation>
        </message>
        <message>
            <source>任何拿到链接的人可查看</source>
            <translation>Anyone with the link can view</translation>
        </message>
        <message numerus="yes">
            <source>使用 %lld 个镜头</source>
            <translation>
                <numerusform>Use %lld shot</numerusform>
                <numerusform>Use %lld shots</numerusform>
            </translation>
        </message>
        <message>
            <source>全部</source>
            <translation>All</translation>
        </message>
        <message>
            <source>全部参考图</source>
            <translation>All reference images</translation>
        </message>
        <message>
            <source>全部镜头</source>
            <translation>All shots</translation>
        </message>
        <message>
            <source>公开链接已关闭，复制的链接无法打开</source>
            <translation>The public link has been turned off; the copied link won't open</translation>
        </message>
        <message>
            <source>公开链接已复制</source>
            <translation>Public link copied</translation>
        </message>
        <message>
            <source>公开链接已开启并复制</source>
            <translation>Public link on and copied</translation>
        </message>
        <message>
            <source>分享 / 交付</source>
            <translation>Share / Deliver</translation>
        </message>
        <message>
            <source>参考图</source>
            <translation>Reference</translation>
        </message>
        <message>
            <source>发客户可关</source>
            <translation>Turn off for clients</translation>
        </message>
        <message>
            <source>发布版本与查看反馈</source>
            <translation>Publish versions and read feedback</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>只有项目所有者或项目管理员可以管理公开链接。</source>
            <translation>Only the project owner or project admins can manage the public link.</translation>
        </message>
        <message>
            <source>只读分镜板 / 表格 / 参考图，无需注册登录；关闭后链接立即失效</source>
            <translation>Read-only board, table and reference images, no sign-in needed; the link stops working as soon as it is turned off</translation>
        </message>
        <message>
            <source>可用 Excel / Numbers 打开</source>
            <translation>Opens in LibreOffice or Excel</translation>
        </message>
        <message>
            <source>台词：%@</source>
            <translation>Dialogue: %@</translation>
        </message>
        <message>
            <source>备注/机位：%@</source>
            <translation>Note/Camera: %@</translation>
        </message>
        <message>
            <source>复制</source>
            <translation>Copy</translation>
        </message>
        <message>
            <source>复制模板</source>
            <translation>Copy Template</translation>
        </message>
        <message>
            <source>复制链接</source>
            <translation>Copy Link</translation>
        </message>
        <message>
            <source>实拍记录</source>
            <translation>On-set notes</translation>
        </message>
        <message>
            <source>客户</source>
            <translation>Client</translation>
        </message>
        <message>
            <source>客户审阅</source>
            <translation>Client review</translation>
        </message>
        <message>
            <source>客户查看链接（免登录）</source>
            <translation>Client view link (no sign-in)</translation>
        </message>
        <message>
            <source>对方登录后以「仅查看」身份加入项目 · 链接 7 天有效</source>
            <translation>They join the project as a viewer after signing in · valid for 7 days</translation>
        </message>
        <message>
            <source>对白</source>
            <translation>Lines</translation>
        </message>
        <message>
            <source>导入分镜表</source>
            <translation>Import Storyboard</translation>
        </message>
        <message>
            <source>导出 CSV 表格</source>
            <translation>Export CSV</translation>
        </message>
        <message>
            <source>导出 PDF 分镜表</source>
            <translation>Export Storyboard PDF</translation>
        </message>
        <message numerus="yes">
            <source>导出 · %@ %lld 个镜头</source>
            <translation>
                <numerusform>Export · %@ %lld shot</numerusform>
                <numerusform>Export · %@ %lld shots</numerusform>
            </translation>
        </message>
        <message>
            <source>导出拍摄计划 PDF</source>
            <translation>Export Shooting Plan PDF</translation>
        </message>
        <message>
            <source>导出时间</source>
            <translation>Exported</translation>
        </message>
        <message>
            <source>导出范围</source>
            <translation>Scope</translation>
        </message>
        <message>
            <source>导出长图</source>
            <translation>Export Long Image</translation>
        </message>
        <message>
            <source>将导入 %lld 个镜头</source>
            <translation>%lld shots will be imported</translation>
        </message>
        <message>
            <source>已取消 %lld</source>
            <translation>Cancelled %lld</translation>
        </message>
        <message>
            <source>已复制</source>
            <translation>Copied</translation>
        </message>
        <message>
            <source>已拍 %lld/%lld</source>
            <translation>Filmed %lld/%lld</translation>
        </message>
        <message>
            <source>待拍 %lld</source>
            <translation>Pending %lld</translation>
        </message>
        <message>
            <source>打开</source>
            <translation>Open</translation>
        </message>
        <message>
            <source>拍摄备注 / 机位</source>
            <translation>Notes / Camera</translation>
        </message>
        <message>
            <source>拍摄日期</source>
            <translation>Shoot date</translation>
        </message>
        <message>
            <source>按场景分组 + 时长合计，发现场 / 制片用</source>
            <translation>By scene with total durations, for the set</translation>
        </message>
        <message>
            <source>操作失败：%@</source>
            <translation>Failed: %@</translation>
        </message>
        <message>
            <source>整页分镜，适合发微信 / 发群</source>
            <translation>One picture of the storyboard, for chats</translation>
        </message>
        <message>
            <source>文件没有保存：%@</source>
            <translation>The file wasn't saved: %@</translation>
        </message>
        <message>
            <source>文件过大，请分批导入（每次不超过 2 MB / 1000 个镜头）。</source>
            <translation>The file is too large. Please import in batches (up to 2 MB / 1000 shots each).</translation>
        </message>
        <message>
            <source>无参考图</source>
            <translation>No reference</translation>
        </message>
        <message>
            <source>无法读取所选文件。</source>
            <translation>The chosen file can't be read.</translation>
        </message>
        <message>
            <source>暂无镜头</source>
            <translation>No shots yet</translation>
        </message>
        <message>
            <source>标签：%@</source>
            <translation>Tags: %@</translation>
        </message>
        <message>
            <source>检查每一列的用途；不需要的列选择忽略。</source>
            <translation>Check what each column is for; set columns you don't need to Ignore.</translation>
        </message>
        <message>
            <source>正在生成%@…请勿关闭窗口</source>
            <translation>Creating the %@… Please keep this window open</translation>
        </message>
        <message>
            <source>每次请选择不超过 2 MB 的文件。</source>
            <translation>Please choose a file of 2 MB or less.</translation>
        </message>
        <message>
            <source>点击「复制链接」生成项目邀请链接</source>
            <translation>Click “Copy Link” to create a project invite link</translation>
        </message>
        <message>
            <source>画幅</source>
            <translation>Aspect</translation>
        </message>
        <message>
            <source>画面</source>
            <translation>Picture</translation>
        </message>
        <message>
            <source>竖排 · 超页自动续排</source>
            <translation>Stacked · continues onto the next page</translation>
        </message>
        <message>
            <source>第 %lld 列</source>
            <translation>Column %lld</translation>
        </message>
        <message>
            <source>第 %lld 页</source>
            <translation>Page %lld</translation>
        </message>
        <message>
            <source>筛选结果</source>
            <translation>Filtered</translation>
        </message>
        <message>
            <source>类型</source>
            <translation>Type</translation>
        </message>
        <message>
            <source>粘贴分镜表，包含标题行</source>
            <translation>Paste a storyboard table, title row included</translation>
        </message>
        <message>
            <source>表格文件 (*.csv *.tsv *.txt)</source>
            <translation>Tables (*.csv *.tsv *.txt)</translation>
        </message>
        <message>
            <source>识别字段</source>
            <translation>Detected fields</translation>
        </message>
        <message>
            <source>请将表格另存为 CSV UTF-8，或直接从 Excel 复制表格粘贴。暂不直接读取 .xlsx 文件。</source>
            <translation>Save the table as CSV UTF-8, or copy it from Excel and paste it. .xlsx files can't be read directly yet.</translation>
        </message>
        <message>
            <source>选择 CSV 文件</source>
            <translation>Choose CSV File</translation>
        </message>
        <message>
            <source>邀请协作者（需登录）</source>
            <translation>Invite collaborators (sign-in needed)</translation>
        </message>
        <message>
            <source>邀请链接</source>
            <translation>Invite link</translation>
        </message>
        <message>
            <source>邀请链接已复制</source>
            <translation>Invite link copied</translation>
        </message>
        <message>
            <source>邀请链接生成失败</source>
            <translation>Couldn't create the invite link</translation>
        </message>
        <message>
            <source>镜号,景别,运镜,焦段,场景时段,拍摄场景,时长(秒),状态,画面内容,台词,拍摄备注,实拍记录,标签</source>
            <translation>Shot No.,Framing,Movement,Focal length,Time of day,Location,Duration (s),Status,Picture,Dialogue,Shooting note,On-set notes,Tags</translation>
        </message>
        <message>
            <source>镜头 %@</source>
            <translation>Shot %@</translation>
        </message>
        <message>
            <source>镜头 %@ · 参考图（续）</source>
            <translation>Shot %@ · references (cont.)</translation>
        </message>
        <message>
            <source>镜头数</source>
            <translation>Shots</translation>
        </message>
        <message>
            <source>镜头清单</source>
            <translation>Shot list</translation>
        </message>
        <message>
            <source>长图</source>
            <translation>long image</translation>
        </message>
        <message>
            <source>长图生成失败，请重试</source>
            <translation>Couldn't create the long image. Please try again.</translation>
        </message>
        <message>
            <source>需重拍 %lld</source>
            <translation>Reshoot %lld</translation>
        </message>
        <message>
            <source>项目进度</source>
            <translation>Progress</translation>
        </message>
        <message>
            <source>镜头 %@（续）</source>
            <translation>Shot %@ (cont.)</translation>
        </message>
    </context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant">
    <context>
        <name>export</name>
        <message>
            <source>内容过多，请分批导入（每次最多 1000 个镜头）。</source>
            <translation>內容過多，請分批匯入（每次最多 1000 個鏡頭）。</translation>
        </message>
        <message>
            <source>单个单元格超过 10000 字，请精简后再导入。</source>
            <translation>單一儲存格超過 10000 字，請精簡後再匯入。</translation>
        </message>
        <message>
            <source>台词</source>
            <translation>台詞</translation>
        </message>
        <message>
            <source>同一个字段不能对应多列，请把重复的列设为忽略。</source>
            <translation>同一個欄位不能對應多欄，請把重複的欄設為忽略。</translation>
        </message>
        <message>
            <source>场景时段</source>
            <translation>場景時段</translation>
        </message>
        <message>
            <source>备注</source>
            <translation>備註</translation>
        </message>
        <message>
            <source>字段映射不完整。</source>
            <translation>欄位對應不完整。</translation>
        </message>
        <message>
            <source>引号后的内容格式有误，请检查 CSV 文件。</source>
            <translation>引號後的內容格式有誤，請檢查 CSV 檔案。</translation>
        </message>
        <message>
            <source>忽略</source>
            <translation>忽略</translation>
        </message>
        <message>
            <source>拍摄场景</source>
            <translation>拍攝場景</translation>
        </message>
        <message>
            <source>时长(秒)</source>
            <translation>時長(秒)</translation>
        </message>
        <message>
            <source>时长（秒）</source>
            <translation>時長（秒）</translation>
        </message>
        <message>
            <source>时长</source>
            <translation>時長</translation>
        </message>
        <message>
            <source>景别</source>
            <translation>景別</translation>
        </message>
        <message>
            <source>有未闭合的双引号，请检查 CSV 文件。</source>
            <translation>有未閉合的雙引號，請檢查 CSV 檔案。</translation>
        </message>
        <message>
            <source>有行的列数超过标题行；含逗号或换行的 CSV 单元格需要用双引号包住。</source>
            <translation>有列的欄數超過標題列；含逗號或換行的 CSV 儲存格需要用雙引號包住。</translation>
        </message>
        <message>
            <source>标签</source>
            <translation>標籤</translation>
        </message>
        <message>
            <source>每次最多导入 1000 个镜头，请分批导入。</source>
            <translation>每次最多匯入 1000 個鏡頭，請分批匯入。</translation>
        </message>
        <message>
            <source>没有可导入的镜头。</source>
            <translation>沒有可匯入的鏡頭。</translation>
        </message>
        <message>
            <source>焦段</source>
            <translation>焦段</translation>
        </message>
        <message>
            <source>画面内容</source>
            <translation>畫面內容</translation>
        </message>
        <message>
            <source>第 %lld 行：时长「%@」无法识别，请使用秒数或分:秒。</source>
            <translation>第 %lld 列：時長「%@」無法辨識，請使用秒數或分:秒。</translation>
        </message>
        <message>
            <source>第 %lld 行：镜号「%@」重复。</source>
            <translation>第 %lld 列：鏡號「%@」重複。</translation>
        </message>
        <message>
            <source>第 %lld 行：镜号格式不正确。</source>
            <translation>第 %lld 列：鏡號格式不正確。</translation>
        </message>
        <message>
            <source>表格最多支持 64 列。</source>
            <translation>表格最多支援 64 欄。</translation>
        </message>
        <message>
            <source>请包含第一行字段标题，以及至少一个镜头。</source>
            <translation>請包含第一列欄位標題，以及至少一個鏡頭。</translation>
        </message>
        <message>
            <source>请至少选择一列作为画面内容。</source>
            <translation>請至少選擇一欄作為畫面內容。</translation>
        </message>
        <message>
            <source>运镜</source>
            <translation>運鏡</translation>
        </message>
        <message>
            <source>镜号</source>
            <translation>鏡號</translation>
        </message>
        <message>
            <source>拍摄计划 PDF</source>
            <translation>拍攝計畫 PDF</translation>
        </message>
        <message>
            <source>拍摄计划 PDF 生成失败，请重试</source>
            <translation>拍攝計畫 PDF 產生失敗，請重試</translation>
        </message>
        <message>
            <source>%@ · %@ · %lld 个镜头</source>
            <translation>%@ · %@ · %lld 個鏡頭</translation>
        </message>
        <message>
            <source>%@-分镜.png</source>
            <translation>%@-分鏡.png</translation>
        </message>
        <message>
            <source>%@-分镜表.csv</source>
            <translation>%@-分鏡表.csv</translation>
        </message>
        <message>
            <source>%@-分镜表.pdf</source>
            <translation>%@-分鏡表.pdf</translation>
        </message>
        <message>
            <source>%@-拍摄计划.pdf</source>
            <translation>%@-拍攝計畫.pdf</translation>
        </message>
        <message>
            <source>%lf 秒</source>
            <translation>%lf 秒</translation>
        </message>
        <message>
            <source>%lld 个镜头 · 预览前 5 个</source>
            <translation>%lld 個鏡頭 · 預覽前 5 個</translation>
        </message>
        <message>
            <source>%lld 秒</source>
            <translation>%lld 秒</translation>
        </message>
        <message>
            <source>A4 分页，适合打印 / 发客户</source>
            <translation>A4 分頁，適合列印 / 傳給客戶</translation>
        </message>
        <message>
            <source>PDF 分镜表</source>
            <translation>PDF 分鏡表</translation>
        </message>
        <message>
            <source>PDF 含项目进度</source>
            <translation>PDF 含專案進度</translation>
        </message>
        <message>
            <source>PDF 生成失败，请重试</source>
            <translation>PDF 產生失敗，請再試一次</translation>
        </message>
        <message>
            <source>PDF 选项</source>
            <translation>PDF 選項</translation>
        </message>
        <message>
            <source>Velotide · Korvana</source>
            <translation>Velotide · Korvana</translation>
        </message>
        <message>
            <source>从 Excel / Numbers 复制表格（含标题行），或选择 CSV UTF-8 文件。最多 1000 个镜头；参考图可在导入后添加。</source>
            <translation>從 LibreOffice / Excel 複製表格（含標題列），或選擇 CSV UTF-8 檔案。最多 1000 個鏡頭；參考圖可在匯入後新增。</translation>
        </message>
        <message>
            <source>任何拿到链接的人可查看</source>
            <translation>任何取得連結的人都能檢視</translation>
        </message>
        <message>
            <source>使用 %lld 个镜头</source>
            <translation>使用 %lld 個鏡頭</translation>
        </message>
        <message>
            <source>全部</source>
            <translation>全部</translation>
        </message>
        <message>
            <source>全部参考图</source>
            <translation>全部參考圖</translation>
        </message>
        <message>
            <source>全部镜头</source>
            <translation>全部鏡頭</translation>
        </message>
        <message>
            <source>公开链接已关闭，复制的链接无法打开</source>
            <translation>公開連結已關閉，拷貝的連結無法開啟</translation>
        </message>
        <message>
            <source>公开链接已复制</source>
            <translation>公開連結已拷貝</translation>
        </message>
        <message>
            <source>公开链接已开启并复制</source>
            <translation>公開連結已開啟並拷貝</translation>
        </message>
        <message>
            <source>分享 / 交付</source>
            <translation>分享 / 交付</translation>
        </message>
        <message>
            <source>参考图</source>
            <translation>參考圖</translation>
        </message>
        <message>
            <source>发客户可关</source>
            <translation>傳給客戶時可關閉</translation>
        </message>
        <message>
            <source>发布版本与查看反馈</source>
            <translation>發布版本與查看回饋</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>取消</translation>
        </message>
        <message>
            <source>只有项目所有者或项目管理员可以管理公开链接。</source>
            <translation>只有專案擁有者或專案管理員可以管理公開連結。</translation>
        </message>
        <message>
            <source>只读分镜板 / 表格 / 参考图，无需注册登录；关闭后链接立即失效</source>
            <translation>唯讀分鏡板 / 表格 / 參考圖，不需註冊登入；關閉後連結立即失效</translation>
        </message>
        <message>
            <source>可用 Excel / Numbers 打开</source>
            <translation>可用 LibreOffice / Excel 開啟</translation>
        </message>
        <message>
            <source>台词：%@</source>
            <translation>台詞：%@</translation>
        </message>
        <message>
            <source>备注/机位：%@</source>
            <translation>備註/機位：%@</translation>
        </message>
        <message>
            <source>复制</source>
            <translation>拷貝</translation>
        </message>
        <message>
            <source>复制模板</source>
            <translation>拷貝範本</translation>
        </message>
        <message>
            <source>复制链接</source>
            <translation>拷貝連結</translation>
        </message>
        <message>
            <source>实拍记录</source>
            <translation>實拍記錄</translation>
        </message>
        <message>
            <source>客户</source>
            <translation>客戶</translation>
        </message>
        <message>
            <source>客户审阅</source>
            <translation>客戶審閱</translation>
        </message>
        <message>
            <source>客户查看链接（免登录）</source>
            <translation>客戶檢視連結（免登入）</translation>
        </message>
        <message>
            <source>对方登录后以「仅查看」身份加入项目 · 链接 7 天有效</source>
            <translation>對方登入後以「僅檢視」身分加入專案 · 連結 7 天內有效</translation>
        </message>
        <message>
            <source>对白</source>
            <translation>對白</translation>
        </message>
        <message>
            <source>导入分镜表</source>
            <translation>匯入分鏡表</translation>
        </message>
        <message>
            <source>导出 CSV 表格</source>
            <translation>匯出 CSV 表格</translation>
        </message>
        <message>
            <source>导出 PDF 分镜表</source>
            <translation>匯出 PDF 分鏡表</translation>
        </message>
        <message>
            <source>导出 · %@ %lld 个镜头</source>
            <translation>匯出 · %@ %lld 個鏡頭</translation>
        </message>
        <message>
            <source>导出拍摄计划 PDF</source>
            <translation>匯出拍攝計畫 PDF</translation>
        </message>
        <message>
            <source>导出时间</source>
            <translation>匯出時間</translation>
        </message>
        <message>
            <source>导出范围</source>
            <translation>匯出範圍</translation>
        </message>
        <message>
            <source>导出长图</source>
            <translation>匯出長圖</translation>
        </message>
        <message>
            <source>将导入 %lld 个镜头</source>
            <translation>將匯入 %lld 個鏡頭</translation>
        </message>
        <message>
            <source>已取消 %lld</source>
            <translation>已取消 %lld</translation>
        </message>
        <message>
            <source>已复制</source>
            <translation>已拷貝</translation>
        </message>
        <message>
            <source>已拍 %lld/%lld</source>
            <translation>已拍 %lld/%lld</translation>
        </message>
        <message>
            <source>待拍 %lld</source>
            <translation>待拍 %lld</translation>
        </message>
        <message>
            <source>打开</source>
            <translation>開啟</translation>
        </message>
        <message>
            <source>拍摄备注 / 机位</source>
            <translation>拍攝備註 / 機位</translation>
        </message>
        <message>
            <source>拍摄日期</source>
            <translation>拍攝日期</translation>
        </message>
        <message>
            <source>按场景分组 + 时长合计，发现场 / 制片用</source>
            <translation>依場景分組並合計時長，給現場 / 製片使用</translation>
        </message>
        <message>
            <source>操作失败：%@</source>
            <translation>操作失敗：%@</translation>
        </message>
        <message>
            <source>整页分镜，适合发微信 / 发群</source>
            <translation>整頁分鏡，適合傳訊息 / 傳到群組</translation>
        </message>
        <message>
            <source>文件没有保存：%@</source>
            <translation>檔案沒有儲存：%@</translation>
        </message>
        <message>
            <source>文件过大，请分批导入（每次不超过 2 MB / 1000 个镜头）。</source>
            <translation>檔案過大，請分批匯入（每次不超過 2 MB / 1000 個鏡頭）。</translation>
        </message>
        <message>
            <source>无参考图</source>
            <translation>無參考圖</translation>
        </message>
        <message>
            <source>无法读取所选文件。</source>
            <translation>無法讀取所選的檔案。</translation>
        </message>
        <message>
            <source>暂无镜头</source>
            <translation>暫無鏡頭</translation>
        </message>
        <message>
            <source>标签：%@</source>
            <translation>標籤：%@</translation>
        </message>
        <message>
            <source>检查每一列的用途；不需要的列选择忽略。</source>
            <translation>檢查每一欄的用途；不需要的欄選擇忽略。</translation>
        </message>
        <message>
            <source>正在生成%@…请勿关闭窗口</source>
            <translation>正在產生%@…請勿關閉視窗</translation>
        </message>
        <message>
            <source>每次请选择不超过 2 MB 的文件。</source>
            <translation>每次請選擇不超過 2 MB 的檔案。</translation>
        </message>
        <message>
            <source>点击「复制链接」生成项目邀请链接</source>
            <translation>點選「拷貝連結」產生專案邀請連結</translation>
        </message>
        <message>
            <source>画幅</source>
            <translation>畫幅</translation>
        </message>
        <message>
            <source>画面</source>
            <translation>畫面</translation>
        </message>
        <message>
            <source>竖排 · 超页自动续排</source>
            <translation>直排 · 超出頁面自動續排</translation>
        </message>
        <message>
            <source>第 %lld 列</source>
            <translation>第 %lld 欄</translation>
        </message>
        <message>
            <source>第 %lld 页</source>
            <translation>第 %lld 頁</translation>
        </message>
        <message>
            <source>筛选结果</source>
            <translation>篩選結果</translation>
        </message>
        <message>
            <source>类型</source>
            <translation>類型</translation>
        </message>
        <message>
            <source>粘贴分镜表，包含标题行</source>
            <translation>貼上分鏡表，包含標題列</translation>
        </message>
        <message>
            <source>表格文件 (*.csv *.tsv *.txt)</source>
            <translation>表格檔案 (*.csv *.tsv *.txt)</translation>
        </message>
        <message>
            <source>识别字段</source>
            <translation>辨識欄位</translation>
        </message>
        <message>
            <source>请将表格另存为 CSV UTF-8，或直接从 Excel 复制表格粘贴。暂不直接读取 .xlsx 文件。</source>
            <translation>請將表格另存為 CSV UTF-8，或直接從 Excel 複製表格貼上。暫不直接讀取 .xlsx 檔案。</translation>
        </message>
        <message>
            <source>选择 CSV 文件</source>
            <translation>選擇 CSV 檔案</translation>
        </message>
        <message>
            <source>邀请协作者（需登录）</source>
            <translation>邀請協作者（需登入）</translation>
        </message>
        <message>
            <source>邀请链接</source>
            <translation>邀請連結</translation>
        </message>
        <message>
            <source>邀请链接已复制</source>
            <translation>邀請連結已拷貝</translation>
        </message>
        <message>
            <source>邀请链接生成失败</source>
            <translation>邀請連結產生失敗</translation>
        </message>
        <message>
            <source>镜号,景别,运镜,焦段,场景时段,拍摄场景,时长(秒),状态,画面内容,台词,拍摄备注,实拍记录,标签</source>
            <translation>鏡號,景別,運鏡,焦段,場景時段,拍攝場景,時長(秒),狀態,畫面內容,台詞,拍攝備註,實拍記錄,標籤</translation>
        </message>
        <message>
            <source>镜头 %@</source>
            <translation>鏡頭 %@</translation>
        </message>
        <message>
            <source>镜头 %@ · 参考图（续）</source>
            <translation>鏡頭 %@ · 參考圖（續）</translation>
        </message>
        <message>
            <source>镜头数</source>
            <translation>鏡頭數</translation>
        </message>
        <message>
            <source>镜头清单</source>
            <translation>鏡頭清單</translation>
        </message>
        <message>
            <source>长图</source>
            <translation>長圖</translation>
        </message>
        <message>
            <source>长图生成失败，请重试</source>
            <translation>長圖產生失敗，請再試一次</translation>
        </message>
        <message>
            <source>需重拍 %lld</source>
            <translation>需重拍 %lld</translation>
        </message>
        <message>
            <source>项目进度</source>
            <translation>專案進度</translation>
        </message>
        <message>
            <source>镜头 %@（续）</source>
            <translation>鏡頭 %@（續）</translation>
        </message>
    </context>
</TS>

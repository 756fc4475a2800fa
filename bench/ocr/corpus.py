"""Text of the recognition benchmark's corpus: every image is rendered from these lines, so its
ground truth is known exactly."""

CHINESE = [
    "春眠不觉晓，处处闻啼鸟。",
    "夜来风雨声，花落知多少。",
    "床前明月光，疑是地上霜。",
    "举头望明月，低头思故乡。",
    "本周五下午三点在二号会议室召开项目例会。",
    "请各部门于月底前提交年度预算和工作总结。",
    "会议纪要已经上传到共享文件夹，请及时查看。",
    "合同正文共八页，附件包括报价单和技术协议。",
    "由于系统升级，办公网络将于今晚十点暂停服务。",
    "新员工入职培训安排在下周一上午九点开始。",
    "请将扫描件整理成一份文件后发送给财务部门。",
    "仓库盘点结果显示库存与账面数量基本一致。",
    "客户反馈的问题已经记录，技术人员正在处理。",
    "出差报销需要附上发票原件和行程单。",
    "图书馆开放时间为每天早上八点至晚上十点。",
    "今天天气晴朗，适合出门散步和晒被子。",
    "学校将在下个月举办运动会，欢迎家长参加。",
    "这份报告对市场趋势进行了详细的分析。",
    "产品说明书提供了安装步骤和常见问题解答。",
    "为了保护环境，请大家节约用水和用电。",
    "火车将于十二点零五分从北京南站出发。",
    "他在公司工作了十年，一直负责对外联络。",
    "电子表格里的数据需要按照日期重新排序。",
    "如有疑问，请拨打客服热线或发送电子邮件。",
]

INVOICE = [
    "发票代码：044031900111",
    "发票号码：83920561",
    "开票日期：2024年3月5日",
    "购买方名称：深圳市砚帆科技有限公司",
    "纳税人识别号：91440300MA5FXXXX1Q",
    "货物名称：办公用纸A4 80g",
    "数量：25箱 单价：¥120.00",
    "价税合计（大写）：叁仟元整",
    "合计金额：¥3,000.00",
    "Total Amount: 3,000.00 CNY",
    "Tax Rate: 13%  Tax: 345.13",
    "Seller: Merrowfield Office Supply Co., Ltd.",
]

ENGLISH = [
    "The quarterly report is due next Friday.",
    "Please scan the signed contract and send it back.",
    "Meeting room B is booked from 2 pm to 4 pm.",
    "Invoice No. 2024-0315 has been paid in full.",
    "All images are processed on this computer.",
    "Shipping address: 88 Harbour Road, Suite 1201",
]

# Single lines as a user crops them from a screen: interface notices, English and mixed text.
ONE_LINE = {
    "zh": [
        "用户协议更新提示：继续使用本服务即表示您同意新版条款",
        "您的文件已保存到桌面上的“砚帆输出”文件夹中",
        "网络连接已断开，请检查设置后重新尝试",
        "本次共处理十二张图片，其中两张未能识别",
        "点击右上角的按钮可以切换深色模式和浅色模式",
    ],
    "en": [
        "Your changes have been saved to the shared folder.",
        "Unable to connect to the server. Please try again later.",
        "Drag files here or click to choose images from your computer",
        "This document was last edited on March 5 by the finance team",
        "Click Export to download the results as a spreadsheet",
    ],
    "mixed": [
        "订单编号 SO-20240315-0087 已于 3月15日 发货",
        "请在 2024年12月31日 前完成 Q4 预算审批",
        "版本 v2.3.1 修复了 PDF 导出时的字体问题",
        "客服电话 400-820-8820，工作日 9:00-18:00",
        "下载速度 12.5 MB/s，预计剩余时间 3 分钟",
    ],
}

# Lines long enough to fill a wide banner.
STRIP = [
    "系统维护通知：为了提供更稳定的服务，平台将于本周六凌晨两点至六点进行升级维护，期间部分功能暂停使用",
    "Notice: scheduled maintenance on Saturday from 02:00 to 06:00; uploads and exports will be paused",
]
